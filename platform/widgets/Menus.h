#pragma once
// The main menu and its items, under the unit name that the window's source lists; only includes its role
// headers.

#include "platform/widgets/MainMenu.h"
#include "platform/widgets/MenuItem.h"
