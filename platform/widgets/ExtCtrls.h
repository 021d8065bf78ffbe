#pragma once
// The extra controls the window uses.

#include "platform/widgets/Panel.h"
