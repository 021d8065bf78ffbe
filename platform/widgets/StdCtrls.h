#pragma once
// The standard controls the window uses.

#include "platform/widgets/Button.h"
