#pragma once
// Runs an event handler of a control. An exception it raises does not unwind through Qt: it goes to the
// handler that the application object installs (the standard error box), and the caller goes on.

#include "platform/core/Classes.h"

#include <exception>
#include <functional>

void DispatchEvent(TObject* Sender, const std::function<void()>& Handler);
using TExceptionHandler = std::function<void(TObject* Sender, std::exception_ptr E)>;
// Without one, the exception's message is written to the error output.
void SetExceptionHandler(TExceptionHandler Handler);
