#pragma once
// Moved to util/workers; kept only until the last files that name it here are ported.
#include "util/workers/side_thread.h"
