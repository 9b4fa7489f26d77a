# ds_public_library(target name): marks a library as one of the installed
# libraries: the file is libdsparadox-<name>, the exported target
# DsParadox::<name>, and a shared build carries the version and the
# SOVERSION (the major version: a new major version breaks the interface).
function(ds_public_library target name)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME dsparadox-${name}
    EXPORT_NAME ${name}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  set_property(GLOBAL APPEND PROPERTY DS_PUBLIC_LIBRARIES ${target})
  # The same names inside this build, for projects that add it as a
  # subdirectory and for the examples.
  add_library(DsParadox::${name} ALIAS ${target})
endfunction()
