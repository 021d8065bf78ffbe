#pragma once
// The visual-style manifest marker.

#include "platform/widgets/XPManifest.h"
