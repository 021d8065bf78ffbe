#pragma once
// The gauge.

#include "platform/widgets/Gauge.h"
