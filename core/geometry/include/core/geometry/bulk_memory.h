#pragma once
// Moved to util/workers; kept only until the last files that name it here are ported.
#include "util/workers/bulk_memory.h"
