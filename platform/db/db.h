// The dataset framework in one include: components, streams, fields and
// their definitions, the abstract dataset and the connection base.

#pragma once

#include "platform/db/component.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/db_common.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/db/stream.h"
#include "platform/exceptions.h"
