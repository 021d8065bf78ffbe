#pragma once
// The gauge, under the unit name that the window's source lists; only includes its role headers.

#include "platform/widgets/Gauge.h"
