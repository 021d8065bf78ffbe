/*
 * Runs a callback and sends whatever it throws to one process-wide handler, or to the error output
 * while that handler is empty.
 */
#include "platform/widgets/EventDispatch.h"

#include "platform/core/SysUtils.h"

#include <cstdio>

namespace {

// The static is built on first use, so access does not depend on initialisation order.
TExceptionHandler& ExceptionHandler() {
    static TExceptionHandler handler;
    return handler;
}

} // namespace

void DispatchEvent(TObject* Sender, const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (...) {
        if (ExceptionHandler())
            ExceptionHandler()(Sender, std::current_exception());
        else
            std::fprintf(stderr, "%s\n", ExceptionMessage(std::current_exception()).c_str());
    }
}

void SetExceptionHandler(TExceptionHandler Handler) {
    ExceptionHandler() = std::move(Handler);
}
