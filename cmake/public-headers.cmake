# The public headers: what `cmake --install` puts under include/dsparadox/,
# each at its path from the project root, so that their own includes
# ("engine/core/DsConsts.h") resolve with include/dsparadox on the include
# path. Every header listed must include only headers listed here (or the
# standard library); the public_headers_compile_alone test builds each one
# alone against a copy of this list. Every other header is private.
set(DS_PUBLIC_HEADERS
  # The platform layer the framework and the engine show in their interfaces.
  platform/ansi.h
  platform/db_types.h
  platform/env.h
  platform/exceptions.h
  platform/variant.h
  # The dataset framework: components, fields, datasets, connections.
  platform/db/component.h
  platform/db/connection.h
  platform/db/dataset.h
  platform/db/db.h
  platform/db/db_common.h
  platform/db/field_defs.h
  platform/db/fields.h
  platform/db/stream.h
  # Result codes, code pages and the engine's common interface.
  engine/core/DsConsts.h
  engine/core/DsCP.h
  engine/core/DsCPUnicode.h
  engine/core/DsDbApi.h
  engine/core/DsJournal.h
  # The table access functions, and the handle and format declarations their
  # signatures and record buffers need.
  engine/paradox/DsPdxApi.h
  engine/paradox/PdxBlob.h
  engine/paradox/PdxChange.h
  engine/paradox/PdxCheck.h
  engine/paradox/PdxField.h
  engine/paradox/PdxFormat.h
  engine/paradox/PdxHandle.h
  engine/paradox/PdxHeader.h
  engine/paradox/PdxIndex.h
  engine/paradox/PdxKey.h
  # The dataset layer.
  dataset/DsBlobStream.h
  dataset/DsDatabase.h
  dataset/DsPdxTable.h
)
