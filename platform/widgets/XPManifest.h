#pragma once
// The marker for the program's visual-style manifest. Qt draws every control in the desktop's current
// style anyway, so it does nothing at run time.

#include "platform/core/Classes.h"

class TXPManifest : public TComponent {
public:
    using TComponent::TComponent;
};
