#pragma once
// Forms and the application object.

#include "platform/widgets/Application.h"
#include "platform/widgets/Form.h"
