#include "platform/host/SdlWindowHost.hpp"

#include "platform/host/ViewRenderer.hpp"
#include "platform/host/XErrorTrap.hpp"
#include "platform/host/XInputPen.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Screen.hpp"

// Before the X11 headers, whose macros (Status, None, Bool) would clash with it.
#include <boost/asio/posix/stream_descriptor.hpp>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace platform {

namespace {
constexpr Touch::Id kMouseTouch = 1;
constexpr Touch::Id kFingerBase = 1000;
// Without a display descriptor to wait on (not X11), how often events are taken: a touch waits at
// most this long for the app.
constexpr double kInputSlice = 0.004;
// The longest sleep of a settled window: a stop request is seen within it.
constexpr double kIdleWake = 0.1;
// SDL tells its event watchers about a pushed event before it queues it: a loop woken by the watch
// may find nothing yet. It looks again this soon instead of sleeping for the idle wait.
constexpr double kPushSettle = 0.001;
constexpr Touch::Id kPenTouch = 2;
// How long after the pen's last reading the core pointer's moves still count as the pen's.
constexpr std::uint32_t kPenPointerHoldMs = 100;
} // namespace

platform::expected<std::unique_ptr<SdlWindowHost>, std::string> SdlWindowHost::create(SdlWindowHostConfig config) {
    // An X display without Wayland: go straight to X11, so SDL does not try Wayland first (and
    // print its complaint about a missing runtime folder).
    if (!SDL_getenv("SDL_VIDEODRIVER") && !SDL_getenv("WAYLAND_DISPLAY") && SDL_getenv("DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // Frames are drawn in software; the window's pixels go to the display as they are (shared memory
    // on X11), not through SDL's default detour via a GL texture, which without a GPU (Xvfb) is a
    // software GL costing more than the drawing. SDL_FRAMEBUFFER_ACCELERATION in the environment wins.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return platform::unexpected(std::string("SDL video: ") + SDL_GetError());
    // Without a display SDL quietly falls back to a driver that shows nothing; a window nobody can
    // see is no window. Asking for such a driver by name (SDL_VIDEODRIVER) is still allowed.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(requested && std::strcmp(requested, driver) == 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return platform::unexpected(std::string("no display: SDL found only its ") + driver + " driver");
    }
    std::unique_ptr<SdlWindowHost> host(new SdlWindowHost());
    host->config_ = config;
    // Made hidden and mapped below without waiting for the map: SDL's own showing waits until the
    // window is mapped, and a window manager still starting up (or one that never answers) would
    // hold the program there for ever, before its loop runs and deaf to a stop request.
    Uint32 flags = SDL_WINDOW_HIDDEN | (config.resizable ? SDL_WINDOW_RESIZABLE : 0);
    host->sdlWindow_ = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        int(config.size.width), int(config.size.height), flags);
    if (!host->sdlWindow_) return platform::unexpected(std::string("SDL window: ") + SDL_GetError());
    // Frames come from Cairo, drawn into the window's own pixels.
    if (!SDL_GetWindowSurface(host->sdlWindow_))
        return platform::unexpected(std::string("SDL window surface: ") + SDL_GetError());
    SDL_StartTextInput();
    SDL_DisplayMode mode;
    int fps = (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) ? mode.refresh_rate : 60;
    Screen::main().configure(config.size, config.scale, fps);
    auto w = View::make<Window>();
    host->setWindow(w);
    host->openPenInput();
    host->openInputWatch();
    host->mapWindow();
    return host;
}

namespace {
// The window a _NET_SUPPORTING_WM_CHECK property on `window` names, if it names one.
std::optional<::Window> supportingCheck(Display* display, ::Window window, Atom check) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::optional<::Window> named;
    if (XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &left, &data) ==
            Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        named = ::Window(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return named;
}

// Whether a window manager that follows the desktop conventions runs on this screen: the root's
// check property names a window that exists and names itself the same way. A manager that was
// killed leaves the root's property behind, naming a window that is gone (or no longer its own).
bool windowManagerAnnounced(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    const auto child = supportingCheck(display, DefaultRootWindow(display), check);
    if (!child) return false;
    // The child may be gone: the server then answers with an error, which is the answer.
    return trappingXErrors(display, [&] { return supportingCheck(display, *child, check); }).first == child;
}
} // namespace

// The window's map request may be lost: a window manager starting at the same moment can take it
// while it sets itself up and never act on it. So while the window is neither mapped nor taken by a
// manager (WM_STATE on it, which an ICCCM manager sets on every window it manages), the map is asked
// for again when a manager announces itself on the root window, and a few times over the first
// seconds. Once the window is mapped or taken, nothing more is asked: a manager may keep a window it
// manages unmapped (on another desktop, iconified). All of it is requests and events; nothing waits
// for the server.
struct SdlWindowHost::MapWatch {
    Display* display = nullptr;
    ::Window window = 0, root = 0;
    long rootMask = 0; // what this connection selected on the root before
    Atom wmState = None, supportingCheck = None, manager = None, managerSelection = None;
    int retriesLeft = kMapRetries;
    TimerPtr timer;

    static constexpr double kFirstRetry = 0.25, kRetryInterval = 0.5;
    static constexpr int kMapRetries = 10;

    void ask() {
        XMapRaised(display, window);
        XFlush(display);
    }
    // The event settles the window (mapped, or taken by a manager), or asks for the map again.
    // True once settled.
    bool settledBy(const XEvent& e) {
        if (e.type == MapNotify && e.xmap.window == window) return true;
        if (e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == wmState &&
            e.xproperty.state == PropertyNewValue)
            return true;
        const bool announced =
            (e.type == PropertyNotify && e.xproperty.window == root && e.xproperty.atom == supportingCheck &&
             e.xproperty.state == PropertyNewValue) ||
            (e.type == ClientMessage && e.xclient.window == root && e.xclient.message_type == manager &&
             e.xclient.format == 32 && Atom(e.xclient.data.l[1]) == managerSelection);
        if (announced) ask();
        return false;
    }
};

void SdlWindowHost::mapWindow() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdlWindow_, &info) || info.subsystem != SDL_SYSWM_X11) {
        // Only the X11 driver waits for the window manager.
        SDL_ShowWindow(sdlWindow_);
        return;
    }
    Display* display = info.info.x11.display;
    auto watch = std::make_unique<MapWatch>();
    watch->display = display;
    watch->window = info.info.x11.window;
    watch->root = DefaultRootWindow(display);
    std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
    char* names[] = {const_cast<char*>("WM_STATE"), const_cast<char*>("_NET_SUPPORTING_WM_CHECK"),
                     const_cast<char*>("MANAGER"), selection.data()};
    Atom atoms[4] = {None, None, None, None};
    XInternAtoms(display, names, 4, False, atoms);
    watch->wmState = atoms[0], watch->supportingCheck = atoms[1], watch->manager = atoms[2];
    watch->managerSelection = atoms[3];
    // A manager announces itself on the root: its check property (a property change), or the
    // MANAGER message of the one that takes the WM_Sn selection (sent for structure events). Added
    // to what this connection already selects there, and put back once the window is settled.
    XWindowAttributes rootAttributes;
    if (XGetWindowAttributes(display, watch->root, &rootAttributes)) watch->rootMask = rootAttributes.your_event_mask;
    XSelectInput(display, watch->root, watch->rootMask | PropertyChangeMask | StructureNotifyMask);
    // The window's own map and property events, and the root's, reach handleEvent as window-system events.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // The request goes out now; SDL hears the map whenever the manager makes it (the window is
    // then shown, and exposed, which draws it).
    watch->ask();
    watch->timer = MainLoop::main().scheduleTimer(Seconds(MapWatch::kFirstRetry), Seconds(MapWatch::kRetryInterval),
                                                  RunLoopMode::Common, [this](Timer&) {
                                                      if (!mapWatch_) return;
                                                      mapWatch_->ask();
                                                      if (--mapWatch_->retriesLeft <= 0) endMapWatch();
                                                  });
    mapWatch_ = std::move(watch);
    // Without a window manager no one gives the window the keyboard, and SDL's showing would have
    // taken it. A manager starting meanwhile may not have mapped the window yet: the server then
    // refuses the focus, which is no fault.
    if (!windowManagerAnnounced(display))
        trappingXErrors(display,
                        [&] { return XSetInputFocus(display, info.info.x11.window, RevertToNone, CurrentTime); });
    XFlush(display);
}

void SdlWindowHost::endMapWatch() {
    if (!mapWatch_) return;
    if (mapWatch_->timer) mapWatch_->timer->invalidate();
    XSelectInput(mapWatch_->display, mapWatch_->root, mapWatch_->rootMask);
    XFlush(mapWatch_->display);
    // The pens still read their events that way; nothing else needs them.
    if (!pen_) SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    mapWatch_.reset();
}

// The display connection's descriptor, watched by the main loop so that a sleeping window wakes for
// input at once. A copy of the descriptor: closing it leaves the connection alone.
struct SdlWindowHost::InputWatch {
    InputWatch(boost::asio::io_context& io, int fd) : descriptor(io, fd) {}
    boost::asio::posix::stream_descriptor descriptor;
    // A wait is outstanding (shared with its handler, which may run after the host is gone).
    std::shared_ptr<bool> waiting = std::make_shared<bool>(false);
};

void SdlWindowHost::openInputWatch() {
    // Events queued from other threads (SDL_PushEvent) wake the loop too.
    SDL_AddEventWatch(&SdlWindowHost::wakeForEvent, this);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdlWindow_, &info) || info.subsystem != SDL_SYSWM_X11) return;
    const int fd = ::dup(ConnectionNumber(info.info.x11.display));
    if (fd < 0) return;
    input_ = std::make_unique<InputWatch>(MainLoop::main().io(), fd);
}

void SdlWindowHost::watchInput() {
    if (!input_ || *input_->waiting) return;
    *input_->waiting = true;
    input_->descriptor.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                                  [waiting = input_->waiting](const boost::system::error_code&) { *waiting = false; });
}

int SdlWindowHost::wakeForEvent(void* self, SDL_Event*) {
    MainLoop& loop = MainLoop::main();
    if (!loop.isMainThread()) {
        static_cast<SdlWindowHost*>(self)->pushPending_.store(true, std::memory_order_release);
        loop.post([] {});
    }
    return 1;
}

// The pens' device events carry data that lives only while SDL dispatches the X event, so they
// are translated in an event watch and queued; the window-system event SDL queues for each is
// where the sample is delivered, in order with the mouse and keyboard.
struct SdlWindowHost::PenInput {
    std::unique_ptr<XInputPenSource> source;
    double pixelsPerPoint = 1.0;
    std::deque<std::optional<PenSample>> pending;
};

void SdlWindowHost::openPenInput() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdlWindow_, &info) || info.subsystem != SDL_SYSWM_X11) return;
    auto source = XInputPenSource::open(info.info.x11.display, info.info.x11.window);
    if (!source) return;
    pen_ = std::make_unique<PenInput>();
    pen_->source = std::move(source);
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(sdlWindow_, &w, &h);
    SDL_GetWindowSizeInPixels(sdlWindow_, &pw, &ph);
    if (w > 0 && pw > 0) pen_->pixelsPerPoint = double(pw) / w;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_AddEventWatch(&SdlWindowHost::watchEvent, this);
}

int SdlWindowHost::watchEvent(void* self, SDL_Event* e) {
    auto* host = static_cast<SdlWindowHost*>(self);
    if (e->type != SDL_SYSWMEVENT || !host->pen_ || !e->syswm.msg || e->syswm.msg->subsystem != SDL_SYSWM_X11) return 1;
    XEvent& xe = e->syswm.msg->msg.x11.event;
    if (!host->pen_->source->isPenEventType(xe)) return 1;
    auto& pending = host->pen_->pending;
    // A queue nobody drains (events pumped but never polled) must not grow without end.
    if (pending.size() >= 4096) pending.pop_front();
    pending.push_back(host->pen_->source->translate(xe.xcookie, host->pen_->pixelsPerPoint));
    return 1;
}

bool SdlWindowHost::readsPens() const { return pen_ != nullptr; }

bool SdlWindowHost::penOwnsPointer(std::uint32_t ticks) const {
    return live_.count(kPenTouch) > 0 || (penSeen_ && ticks - penSeenAt_ <= kPenPointerHoldMs);
}

void SdlWindowHost::handlePenSample(const PenSample& s, std::uint32_t ticks) {
    penSeen_ = true;
    penSeenAt_ = ticks;
    const bool live = live_.count(kPenTouch) > 0;
    if (s.contact && !live) {
        // The pen takes the pointer: a mouse press still held ends here, its release never comes.
        if (auto m = live_.find(kMouseTouch); m != live_.end())
            sendTouch(kMouseTouch, TouchPhase::cancelled, m->second->windowLocation());
        sendTouch(kPenTouch, TouchPhase::began, s.location, s.pressure, true);
    } else if (s.contact) {
        sendTouch(kPenTouch, TouchPhase::moved, s.location, s.pressure, true);
    } else if (live) {
        sendTouch(kPenTouch, TouchPhase::ended, s.location, s.pressure, true);
    }
}

SdlWindowHost::~SdlWindowHost() {
    endMapWatch();
    if (pen_) SDL_DelEventWatch(&SdlWindowHost::watchEvent, this);
    SDL_DelEventWatch(&SdlWindowHost::wakeForEvent, this);
    input_.reset();
    if (sdlWindow_) SDL_DestroyWindow(sdlWindow_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void SdlWindowHost::setWindow(std::shared_ptr<Window> w) {
    window_ = std::move(w);
    int width = 0, height = 0;
    SDL_GetWindowSize(sdlWindow_, &width, &height);
    window_->setFrame({0, 0, double(width), double(height)});
    window_->setSafeAreaInsets(config_.safeAreaInsets);
    window_->setTraitCollection(TraitCollection{config_.idiom, config_.scale});
    redraw_.setNeedsRender();
}

std::uint32_t SdlWindowHost::sdlWindowId() const { return SDL_GetWindowID(sdlWindow_); }

void SdlWindowHost::sendTouch(Touch::Id id, TouchPhase phase, Point p, double force, bool pencil) {
    TouchPtr t;
    if (phase == TouchPhase::began) {
        if (live_.count(id)) return;
        t = std::make_shared<Touch>(id, window_.get());
        t->setLocation(p);
        live_[id] = t;
    } else {
        auto it = live_.find(id);
        if (it == live_.end()) return;
        t = it->second;
        t->moveTo(p);
    }
    double now = MainLoop::main().clock().mediaTime();
    TouchEvent event(now);
    for (auto& [other, o] : live_) {
        o->setPhase(other == id ? phase : TouchPhase::stationary);
        o->setTimestamp(now);
        event.addTouch(o);
    }
    t->setType(pencil ? TouchType::pencil : TouchType::direct);
    if (force > 0 || pencil) t->setForce(force, 1.0);
    auto keep = window_;
    keep->sendEvent(event);
    if (phase == TouchPhase::ended || phase == TouchPhase::cancelled) live_.erase(id);
}

void SdlWindowHost::handleEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // Touches also arrive as mouse events; those are handled as fingers below.
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        if (penOwnsPointer(e.button.timestamp)) break;
        sendTouch(kMouseTouch, e.type == SDL_MOUSEBUTTONDOWN ? TouchPhase::began : TouchPhase::ended,
                  {double(e.button.x), double(e.button.y)});
        break;
    case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID || !(e.motion.state & SDL_BUTTON_LMASK)) break;
        if (penOwnsPointer(e.motion.timestamp)) break;
        sendTouch(kMouseTouch, TouchPhase::moved, {double(e.motion.x), double(e.motion.y)});
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        Rect b = window_->bounds();
        Point p{double(e.tfinger.x) * b.width(), double(e.tfinger.y) * b.height()};
        TouchPhase phase = e.type == SDL_FINGERDOWN ? TouchPhase::began
                           : e.type == SDL_FINGERUP ? TouchPhase::ended
                                                    : TouchPhase::moved;
        sendTouch(kFingerBase + Touch::Id(e.tfinger.fingerId), phase, p, double(e.tfinger.pressure));
        break;
    }
    case SDL_SYSWMEVENT:
        if (mapWatch_ && e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
            mapWatch_->settledBy(e.syswm.msg->msg.x11.event))
            endMapWatch();
        if (pen_ && e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
            pen_->source->isPenEventType(e.syswm.msg->msg.x11.event) && !pen_->pending.empty()) {
            auto sample = pen_->pending.front();
            pen_->pending.pop_front();
            if (sample) handlePenSample(*sample, e.syswm.timestamp);
        }
        break;
    case SDL_TEXTINPUT: window_->sendText(e.text.text); break;
    case SDL_KEYDOWN: {
        static const std::pair<SDL_Keycode, KeyCommand> keys[] = {
            {SDLK_BACKSPACE, KeyCommand::backspace}, {SDLK_DELETE, KeyCommand::deleteForward},
            {SDLK_RETURN, KeyCommand::returnKey},    {SDLK_KP_ENTER, KeyCommand::returnKey},
            {SDLK_TAB, KeyCommand::tab},             {SDLK_ESCAPE, KeyCommand::escape},
            {SDLK_LEFT, KeyCommand::left},           {SDLK_RIGHT, KeyCommand::right},
            {SDLK_HOME, KeyCommand::home},           {SDLK_END, KeyCommand::end},
        };
        for (auto& [k, c] : keys)
            if (e.key.keysym.sym == k) window_->sendKeyCommand(c);
        break;
    }
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED: Application::shared().setState(ApplicationState::active); break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Fingers and the mouse lose their window: their touches end as cancelled.
            for (auto& [id, t] : std::map<Touch::Id, TouchPtr>(live_)) sendTouch(id, TouchPhase::cancelled, t->windowLocation());
            if (Application::shared().state() == ApplicationState::active)
                Application::shared().setState(ApplicationState::inactive);
            break;
        case SDL_WINDOWEVENT_MINIMIZED: Application::shared().setState(ApplicationState::background); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            Size s{double(e.window.data1), double(e.window.data2)};
            Screen::main().configure(s, config_.scale, Screen::main().maximumFramesPerSecond());
            window_->transitionToSize(s);
            redraw_.setNeedsRender();
            break;
        }
        case SDL_WINDOWEVENT_EXPOSED: redraw_.setNeedsRender(); break;
        default: break;
        }
        break;
    default: break;
    }
}

bool SdlWindowHost::processEvents() {
    SDL_Event e;
    bool keepGoing = true;
    while (SDL_PollEvent(&e)) {
        ++eventsTaken_;
        if (e.type == SDL_QUIT) keepGoing = false;
        else handleEvent(e);
    }
    return keepGoing;
}

bool SdlWindowHost::renderIfNeeded() {
    window_->layoutIfNeeded();
    if (!redraw_.needsRender(*window_)) return false;
    SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow_);
    if (!surface) return false;
    const Uint32 format = surface->format->format;
    // Cairo's ARGB32 is native-endian 32-bit ARGB: SDL's ARGB8888, and RGB888 with the top byte unused.
    if (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) {
        Image target = Image::wrapping(static_cast<std::uint8_t*>(surface->pixels), surface->w, surface->h, surface->pitch);
        ViewRenderer::render(*window_, target, config_.clearColor);
    } else {
        if (frame_.isNull() || frame_.pixelWidth() != surface->w || frame_.pixelHeight() != surface->h)
            frame_ = Image::create(surface->w, surface->h, 1.0);
        ViewRenderer::render(*window_, frame_, config_.clearColor);
        cairo_surface_t* drawn = frame_.surface();
        SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(drawn), surface->w, surface->h, 32,
                                                               cairo_image_surface_get_stride(drawn), SDL_PIXELFORMAT_ARGB8888);
        if (from) {
            SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
            SDL_BlitSurface(from, nullptr, surface, nullptr);
            SDL_FreeSurface(from);
        }
    }
    SDL_UpdateWindowSurface(sdlWindow_);
    redraw_.didRender(*window_);
    ++frames_;
    return true;
}

bool SdlWindowHost::runFrame() {
    MainLoop& loop = MainLoop::main();
    const double period = 1.0 / std::max(1, Screen::main().maximumFramesPerSecond());
    if (!processEvents()) return false;
    loop.runPending();
    double now = loop.clock().uptime();
    if (lastDraw_ < 0 || now >= lastDraw_ + period) {
        if (renderIfNeeded()) lastDraw_ = now;
    }
    // Presenting may have read input from the display: it is taken now, as the sleep below would not
    // see it. Input taken here is drawn without sleeping first.
    const std::uint64_t taken = eventsTaken_;
    if (!processEvents()) return false;
    if (eventsTaken_ != taken) return true;
    double wait = input_ ? kIdleWake : kInputSlice;
    now = loop.clock().uptime();
    if (lastDraw_ >= 0 && now < lastDraw_ + period) wait = std::min(wait, lastDraw_ + period - now);
    if (pushPending_.exchange(false, std::memory_order_acq_rel)) wait = std::min(wait, kPushSettle);
    watchInput();
    loop.runUntilWoken(Seconds(wait));
    return true;
}

void SdlWindowHost::run(double seconds) {
    MainLoop& loop = MainLoop::main();
    double end = loop.clock().uptime() + seconds;
    while (seconds < 0 || loop.clock().uptime() < end)
        if (!runFrame()) break;
}

Image SdlWindowHost::screenshot() const {
    SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow_);
    if (!surface) return {};
    Image img = Image::create(surface->w, surface->h, 1.0);
    if (img.isNull()) return img;
    cairo_surface_t* out = img.surface();
    cairo_surface_flush(out);
    std::uint8_t* data = cairo_image_surface_get_data(out);
    const int stride = cairo_image_surface_get_stride(out);
    SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels, surface->pitch,
                      SDL_PIXELFORMAT_ARGB8888, data, stride);
    // The window's pixels are opaque (whatever their unused byte holds), so straight and
    // premultiplied values agree.
    for (int y = 0; y < surface->h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < surface->w; ++x) row[x] |= 0xff000000u;
    }
    cairo_surface_mark_dirty(out);
    return img;
}

void SdlPasteboard::setString(const std::string& text, bool) { SDL_SetClipboardText(text.c_str()); }

std::optional<std::string> SdlPasteboard::string() const {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* t = SDL_GetClipboardText();
    if (!t) return std::nullopt;
    std::string s(t);
    SDL_free(t);
    return s;
}

void SdlIdleTimer::setDisabled(bool disabled) {
    if (disabled) SDL_DisableScreenSaver();
    else SDL_EnableScreenSaver();
}

} // namespace platform

namespace platform {

void SdlWindowHost::requestGeometryUpdate(InterfaceOrientationMask mask, std::function<void(std::string)> onError) {
    int w = 0, h = 0;
    SDL_GetWindowSize(sdlWindow_, &w, &h);
    const Size now{double(w), double(h)};
    const Size turned = OrientationHost::orientedSize(now, mask);
    if (turned == now) return;
    if (!config_.resizable) {
        MainLoop::main().post([onError = std::move(onError)] {
            if (onError) onError("the window has a fixed size");
        });
        return;
    }
    // The window manager answers with a size-changed event, which runs the size transition.
    SDL_SetWindowSize(sdlWindow_, int(turned.width), int(turned.height));
}

} // namespace platform
