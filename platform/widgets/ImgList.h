#pragma once
// The image list, under the unit name that the window's source lists; only includes its role headers.

#include "platform/widgets/ImageList.h"
