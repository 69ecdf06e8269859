#pragma once
// X requests whose errors are expected answers, not faults (a window that is gone, a focus the
// server refuses, a version the server keeps lower). Xlib's default handler would end the program.
#include <X11/Xlib.h>

#include <utility>

namespace platform {

namespace detail {
inline int trappedXError = 0;
inline int trapXError(Display*, XErrorEvent* e) {
    trappedXError = e->error_code;
    return 0;
}
} // namespace detail

// Runs `requests` and waits for them, so that no error of theirs comes later to the handler in place
// before: what they returned, and the code of the last error they drew (0 for none). The handler is
// the process's: only the thread that talks to X (main) calls this.
template <class Requests>
auto trappingXErrors(Display* display, Requests requests) -> std::pair<decltype(requests()), int> {
    XSync(display, False);
    detail::trappedXError = 0;
    auto previous = XSetErrorHandler(detail::trapXError);
    auto result = requests();
    XSync(display, False);
    XSetErrorHandler(previous);
    return {std::move(result), detail::trappedXError};
}

} // namespace platform
