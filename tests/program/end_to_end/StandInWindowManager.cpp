/*
 * Starts a private Xvfb server and stands in for a window manager on it. VirtualDisplay spawns the
 * server, learns its display number through a pipe, and kills and reaps it on destruction. Its
 * helpers each open a short-lived connection, either to leave a dangling _NET_SUPPORTING_WM_CHECK
 * or to read the focused window's name. StandInWindowManager takes the root's substructure
 * redirect on one connection, and a thread queues MapRequests until mapping is allowed, passes
 * ConfigureRequests through, and records the MapNotify. lightPixels reads the mapped window's
 * pixels over a second connection on the caller's thread.
 */
#include "tests/program/end_to_end/StandInWindowManager.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

// Passed to posix_spawn so that Xvfb inherits this process's environment.
extern char** environ;

namespace qvtest {

namespace {
// Errors are expected and harmless here (a window the program just destroyed, a redirect another
// manager holds) and must not end the test, as Xlib's default handler would. Taking the redirect
// while another client has it is refused with BadAccess: some manager already runs.
std::atomic<bool> redirectRefused{false};
XErrorHandler previousXHandler = nullptr;
// Returning 0 lets Xlib carry on after the error. The handler is process-wide, so the constructor
// keeps the previous one in previousXHandler for the destructor to restore.
int noteXError(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) redirectRefused.store(true);
    return 0;
}
} // namespace

VirtualDisplay::VirtualDisplay() {
    int fds[2];
    // Both ends are close-on-exec, so the server keeps only the dup2'd fd 3. If this fails, pid_
    // stays -1 and name_ stays empty.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // "-displayfd 3" makes Xvfb write its display number to this descriptor.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {QV_XVFB_PATH, "-displayfd", "3", "-screen", "0", "1280x800x24",
                                     "-br", "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // argv[0] is a full path, and posix_spawn does no PATH search.
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // With pid_ at -1 the destructor skips kill and waitpid.
    if (rc != 0) {
        pid_ = -1;
        ::close(fds[0]);
        return;
    }
    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The 100 ms poll timeout lets the 20 s deadline be checked even while nothing arrives.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[16];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        // Because the parent closed the write end, n is 0 once Xvfb exits without writing, so the
        // loop ends early instead of waiting out the deadline.
        if (n <= 0) break;
        number.append(buf, std::size_t(n));
    }
    ::close(fds[0]);
    // For example "1\n" gives ":1". A bare "\n" or no newline at all leaves name_ empty.
    if (auto end = number.find('\n'); end != std::string::npos && end > 0) name_ = ":" + number.substr(0, end);
}

VirtualDisplay::~VirtualDisplay() {
    // A server that started but never reported its number is still killed here.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

bool VirtualDisplay::leaveStaleManagerCheck() {
    Display* display = XOpenDisplay(name_.c_str());
    if (!display) return false;
    // The manager's check window names itself, and the root names it; then the manager's
    // connection ends, which destroys the window and leaves the root's property.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Window root = DefaultRootWindow(display);
    // A 1x1 off-screen window that is never mapped, owned by this connection.
    Window child = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    for (Window w : {child, root})
        XChangeProperty(display, w, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&child), 1);
    // XSync makes both property writes reach the server first. XCloseDisplay then destroys the
    // child, and the root keeps naming its now-gone ID.
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

std::string VirtualDisplay::focusedWindowName() {
    Display* display = XOpenDisplay(name_.c_str());
    if (!display) return {};
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    std::string name;
    char* text = nullptr;
    // None, PointerRoot and the root all yield an empty name. The text is freed only when
    // XFetchName returned it.
    if (focus != None && focus != PointerRoot && focus != DefaultRootWindow(display) && XFetchName(display, focus, &text) &&
        text) {
        name = text;
        XFree(text);
    }
    XCloseDisplay(display);
    return name;
}

StandInWindowManager::StandInWindowManager(const std::string& name, Mode mode) {
    dropFirst_ = mode == Mode::dropFirstMap;
    // In dropFirstMap mode mapping is allowed from the start, so every request after the dropped
    // one maps at once. holdMaps waits for mapNow().
    mapAllowed_.store(dropFirst_);
    Display* display = XOpenDisplay(name.c_str());
    // A separate connection serves lightPixels, because display_ is used only by the manager
    // thread.
    Display* reader = XOpenDisplay(name.c_str());
    display_ = display, reader_ = reader;
    // If either open fails, managing_ stays false and no thread starts. The destructor closes
    // whichever connection did open.
    if (!display || !reader) return;
    XSync(display, False);
    redirectRefused.store(false);
    // The flag is reset before the handler is installed, and the XSync after XSelectInput waits
    // for the server, so a BadAccess has reached noteXError before the flag is read.
    previousXHandler = XSetErrorHandler(noteXError);
    XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);
    managing_ = !redirectRefused.load();
    if (managing_) thread_ = std::thread([this] { run(); });
}

StandInWindowManager::~StandInWindowManager() {
    stop_.store(true);
    // run rechecks stop_ at least every 10 ms, so the join returns quickly. It must finish before
    // display_ is closed.
    if (thread_.joinable()) thread_.join();
    if (reader_) XCloseDisplay(static_cast<Display*>(reader_));
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
    if (previousXHandler) XSetErrorHandler(previousXHandler);
    previousXHandler = nullptr;
}

void StandInWindowManager::run() {
    auto* display = static_cast<Display*>(display_);
    std::vector<Window> waiting;
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    while (!stop_.load()) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == MapRequest) {
                // Every request is counted, including the dropped one. In dropFirstMap mode the
                // request seen at count 0 is never mapped and is not recorded in window_.
                if (mapRequests_++ == 0 && dropFirst_) continue;
                // Only the latest requester is remembered. The MapNotify check and lightPixels
                // both follow it.
                window_.store(e.xmaprequest.window);
                waiting.push_back(e.xmaprequest.window);
            } else if (e.type == ConfigureRequest) {
                // Size and place as asked: this manager only holds maps back.
                const XConfigureRequestEvent& r = e.xconfigurerequest;
                // The value_mask passed below decides which of these fields the server applies.
                XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
                XConfigureWindow(display, r.window, unsigned(r.value_mask), &c);
            } else if (e.type == MapNotify && e.xmap.window == window_.load()) {
                mapped_.store(true);
            }
        }
        // Everything held while mapping was blocked is mapped together, in request order.
        if (mapAllowed_.load() && !waiting.empty()) {
            for (Window w : waiting) XMapWindow(display, w);
            waiting.clear();
        }
        // The flush sends the queued map and configure requests. mapNow() produces no X event, so
        // the 10 ms poll timeout is what lets the loop notice it.
        XFlush(display);
        ::poll(&p, 1, 10);
    }
}

int StandInWindowManager::lightPixels() {
    auto* reader = static_cast<Display*>(reader_);
    const Window window = window_.load();
    if (!reader || !window || !mapped_.load()) return 0;
    XWindowAttributes attributes;
    // IsViewable also needs every ancestor mapped. Anything else returns 0 without reading pixels.
    if (!XGetWindowAttributes(reader, window, &attributes) || attributes.map_state != IsViewable) return 0;
    XImage* image = XGetImage(reader, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image) return 0;
    int light = 0;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long px = XGetPixel(image, x, y);
            // The channels are taken from bits 16–23, 8–15 and 0–7 of the pixel. 0xB4B4B4 (180
            // each) counts, while 0xB3FFFF does not.
            if (((px >> 16) & 0xff) >= 180 && ((px >> 8) & 0xff) >= 180 && (px & 0xff) >= 180) ++light;
        }
    XDestroyImage(image);
    return light;
}

} // namespace qvtest
