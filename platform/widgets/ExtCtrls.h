#pragma once
// The extra controls the window uses, under the unit name that the window's source lists; only includes its
// role headers.

#include "platform/widgets/Panel.h"
