#pragma once
// The image list.

#include "platform/widgets/ImageList.h"
