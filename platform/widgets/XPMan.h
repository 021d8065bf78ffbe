#pragma once
// The visual-style manifest marker, under the unit name that the window's source lists; only includes its
// role headers.

#include "platform/widgets/XPManifest.h"
