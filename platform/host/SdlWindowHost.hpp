#pragma once
// Shows the window on the desktop through SDL2 and feeds it input: the mouse becomes one touch,
// SDL finger events become touches with pressure, a tablet's stylus on X11 (read through XInput2)
// becomes a pencil touch with force while its tip is down, keyboard text and editing keys go to the first
// responder, window focus drives the application state, and resizing runs a size transition. A
// frame is drawn (with the Cairo renderer, straight into the window's own pixels) only when something
// in the tree changed; a settled screen costs neither a layout pass nor a drawing.
#include "platform/device/Application.hpp"
#include "platform/device/Pasteboard.hpp"
#include "platform/foundation/Expected.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/host/RedrawTracker.hpp"
#include "platform/host/PenSample.hpp"
#include "platform/ui/OrientationHost.hpp"
#include "platform/ui/Touch.hpp"
#include "platform/ui/Window.hpp"

#include <cstdint>
#include <map>
#include <atomic>
#include <memory>
#include <string>

struct SDL_Window;
union SDL_Event;

namespace platform {

struct SdlWindowHostConfig {
    Size size{844, 390};
    std::string title = "Quorvellan";
    Color clearColor = Color::black();
    bool resizable = true;
    // What the views are told about the device: a notch or home indicator as safe-area insets, the
    // idiom, and the display scale of the traits. Frames are drawn one pixel per point whatever the
    // scale, so a phone-sized window stays phone-sized on a desktop monitor.
    EdgeInsets safeAreaInsets{};
    UserInterfaceIdiom idiom = UserInterfaceIdiom::phone;
    double scale = 1.0;
};

class SdlWindowHost : public OrientationHost {
public:
    // Opens the display and the window (fails without a display). The window is asked to be shown
    // and appears when the window manager maps it; nothing waits for that.
    static platform::expected<std::unique_ptr<SdlWindowHost>, std::string> create(SdlWindowHostConfig config = {});
    ~SdlWindowHost();
    SdlWindowHost(const SdlWindowHost&) = delete;
    SdlWindowHost& operator=(const SdlWindowHost&) = delete;

    const std::shared_ptr<Window>& window() const { return window_; }
    // Hosts another window (the app's own window class), sized to the SDL window.
    void setWindow(std::shared_ptr<Window> w);
    std::uint32_t sdlWindowId() const;
    const SdlWindowHostConfig& config() const { return config_; }

    // Handles every waiting SDL event; false once the user asked to quit.
    bool processEvents();
    void handleEvent(const SDL_Event& e);
    // Lays out and draws when something changed since the last frame; true when it drew.
    bool renderIfNeeded();
    int framesRendered() const { return frames_; }
    // Layout passes the window's tree has run.
    std::uint64_t layoutPasses() const { return window_ ? window_->layoutPassCount() : 0; }
    // One turn of the window's loop: takes the waiting input, runs the work that is due, draws what
    // changed (at most once per screen period: a change within a period of the last drawing waits
    // for the period's end), then sleeps until input or work arrives, the next drawing may start, or
    // a tenth of a second passes. A touch reaches the app as soon as the display delivers it; a
    // settled screen sleeps. False once the user asked to quit.
    bool runFrame();
    // Pumps events, runs the main loop and draws, until quit or the time (seconds) is up.
    void run(double seconds = -1);
    // Turns by resizing the SDL window to the swapped size; the resize event runs the size
    // transition. A window that is not resizable reports an error.
    void requestGeometryUpdate(InterfaceOrientationMask mask, std::function<void(std::string)> onError) override;
    // A stylus reading at SDL time `ticks`: tip down begins a pencil touch, moves move it, tip up
    // ends it. While the pen is down, or has reported within the last 100 ms, the pointer moves
    // SDL reports are the pen's own and are not taken as the mouse.
    void handlePenSample(const PenSample& sample, std::uint32_t ticks);
    // True when XInput2 found a pen on the display and its events are selected on the window.
    bool readsPens() const;
    // What the window shows now, read back from its pixels.
    Image screenshot() const;

private:
    SdlWindowHost() = default;
    void sendTouch(Touch::Id id, TouchPhase phase, Point p, double force = 0, bool pencil = false);
    bool penOwnsPointer(std::uint32_t ticks) const;
    void openPenInput();
    static int watchEvent(void* self, SDL_Event* e);
    static int wakeForEvent(void* self, SDL_Event* e);
    void openInputWatch();
    // Asks for the window to be shown without waiting for the window manager to map it, and asks
    // again while the request may have been lost (see MapWatch).
    void mapWindow();
    void endMapWatch();
    struct MapWatch;
    std::unique_ptr<MapWatch> mapWatch_;

    SdlWindowHostConfig config_;
    void watchInput();

    SDL_Window* sdlWindow_ = nullptr;
    std::shared_ptr<Window> window_;
    // Drawn into when the window's pixels are not 32-bit xRGB, then copied over.
    Image frame_;
    // The display connection's descriptor on the main loop: readable input ends the loop's sleep.
    struct InputWatch;
    std::unique_ptr<InputWatch> input_;
    std::map<Touch::Id, TouchPtr> live_;
    RedrawTracker redraw_;
    struct PenInput;
    std::unique_ptr<PenInput> pen_;
    bool penSeen_ = false;
    std::uint32_t penSeenAt_ = 0;
    int frames_ = 0;
    std::uint64_t eventsTaken_ = 0;
    // Another thread pushed an event that may not be queued yet (see wakeForEvent).
    std::atomic<bool> pushPending_{false};
    // When the last drawing started (main loop uptime); none yet below 0.
    double lastDraw_ = -1;
};

// The desktop clipboard as the general pasteboard.
class SdlPasteboard : public Pasteboard {
public:
    void setString(const std::string& text, bool localOnly = false) override;
    std::optional<std::string> string() const override;
};

// Screen saver off while the idle timer is disabled.
class SdlIdleTimer : public IdleTimer {
public:
    void setDisabled(bool disabled) override;
};

} // namespace platform
