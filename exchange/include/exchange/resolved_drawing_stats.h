#pragma once
// The resolved drawing statistics are a query of the document model, which the importers below this library
// need as well; the exchange code keeps reaching them under this name.

#include "core/document/resolved_drawing_stats.h"
