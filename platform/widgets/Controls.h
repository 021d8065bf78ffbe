#pragma once
// The control basics: alignment and colours, fonts, event dispatch, the control and the container.

#include "platform/widgets/Control.h"
#include "platform/widgets/ControlTypes.h"
#include "platform/widgets/EventDispatch.h"
#include "platform/widgets/Font.h"
#include "platform/widgets/WinControl.h"
