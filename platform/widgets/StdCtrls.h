#pragma once
// The standard controls the window uses, under the unit name that the window's source lists; only includes
// its role headers.

#include "platform/widgets/Button.h"
