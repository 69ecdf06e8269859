#pragma once
// A virtual X server of the test's own, and a stand-in window manager on it that answers a
// window's map request only when told to, or never: as a manager that is still starting, or stuck,
// does. No Xlib types here, so test files that include this stay free of its macros.
#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

namespace qvtest {

// Xvfb on a free display number it picks itself, with a black root (an unpainted window shows as
// black, never as the server's default pattern).
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    // ":N", or empty when the server did not start.
    const std::string& name() const { return name_; }
    // Leaves what a window manager that was killed leaves behind: the root's
    // _NET_SUPPORTING_WM_CHECK naming a window that is gone. False when it could not.
    bool leaveStaleManagerCheck();
    // The name (WM_NAME) of the window that has the keyboard focus; empty for none or the root.
    std::string focusedWindowName();

private:
    pid_t pid_ = -1;
    std::string name_;
};

class StandInWindowManager {
public:
    enum class Mode {
        // Holds every map request back until mapNow(), or for ever.
        holdMaps,
        // Drops the first map request it receives, as a manager still setting itself up may, and
        // maps every later one at once.
        dropFirstMap,
    };
    // Takes over the root window's substructure on `display`: from then on every top-level map is
    // a request to this manager.
    explicit StandInWindowManager(const std::string& display, Mode mode = Mode::holdMaps);
    ~StandInWindowManager();
    StandInWindowManager(const StandInWindowManager&) = delete;
    StandInWindowManager& operator=(const StandInWindowManager&) = delete;

    // The substructure was ours (no other manager had it).
    bool managing() const { return managing_; }
    int mapRequests() const { return mapRequests_.load(); }
    // Maps the windows that asked, and from now on maps at once.
    void mapNow() { mapAllowed_.store(true); }
    // A window that asked is mapped.
    bool mapped() const { return mapped_.load(); }
    // How many pixels of the mapped window, as the display shows it, are light (each channel at
    // least 180): what the program drew there. 0 while nothing is mapped.
    int lightPixels();

private:
    void run();

    void* display_ = nullptr; // the manager's connection, used by its thread only
    void* reader_ = nullptr;  // a second connection, for lightPixels on the caller's thread
    bool managing_ = false;
    bool dropFirst_ = false;
    std::atomic<bool> stop_{false}, mapAllowed_{false}, mapped_{false};
    std::atomic<int> mapRequests_{0};
    std::atomic<unsigned long> window_{0};
    std::thread thread_;
};

} // namespace qvtest
