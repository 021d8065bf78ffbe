#pragma once
// The multimedia unit as the window's source names it: the sound module.

#include "platform/media/Sound.h"
