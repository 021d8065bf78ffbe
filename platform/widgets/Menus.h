#pragma once
// The main menu and its items.

#include "platform/widgets/MainMenu.h"
#include "platform/widgets/MenuItem.h"
