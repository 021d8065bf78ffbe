#pragma once
// Forms and the application object, under the unit name that the window's source lists; only includes its
// role headers.

#include "platform/widgets/Application.h"
#include "platform/widgets/Form.h"
