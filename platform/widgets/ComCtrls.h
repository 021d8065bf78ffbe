#pragma once
// The common controls the window uses: the page control with its tab sheets, the report-style list
// view, and the status bar with panels.

#include "platform/widgets/ListView.h"
#include "platform/widgets/PageControl.h"
#include "platform/widgets/StatusBar.h"
#include "platform/widgets/TabSheet.h"
