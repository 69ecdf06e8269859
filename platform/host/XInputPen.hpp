#pragma once
// Pens on an X11 display through XInput2. A tablet's stylus is a slave pointer whose valuators
// carry its pressure; SDL only sees it as the core pointer, so the stylus is read here from its
// own device events: position in window points, pressure normalised to 0...1, and contact. The
// translation from device descriptions and device events is pure, so it runs on hand-built
// structures without an X server.
#include "platform/host/PenSample.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// A pen when it is a slave pointer with an "Abs Pressure" valuator of real range and no touch
// class (touch screens that report pressure stay fingers). `absPressure` is the label's atom.
std::optional<PenDevice> penDeviceFrom(const XIDeviceInfo& info, Atom absPressure);

// The sample of a motion, button press or button release of `pen`; nothing for other events or
// devices. Pressure missing from the event's valuators (unchanged) is `lastPressure`. Contact is
// button 1 (pressed, released, or held during motion); a device whose motion carries no button
// state counts pressure above zero as contact.
std::optional<PenSample> penSampleFrom(int evtype, const XIDeviceEvent& e, const PenDevice& pen, double pixelsPerPoint,
                                       double lastPressure);

// The pens of a display selected on one window: their motion and button events then reach the
// client (SDL hands them on as window-system events).
class XInputPenSource {
public:
    // Nothing when the display has no XInput2 or no pen; then the window keeps its mouse and fingers.
    static std::unique_ptr<XInputPenSource> open(Display* display, ::Window window);

    // True for the XInput2 events this source selected (whether or not they are a pen's).
    bool isPenEventType(const XEvent& event) const;
    // The sample of a pen event whose cookie data is loaded; nothing otherwise.
    std::optional<PenSample> translate(const XGenericEventCookie& cookie, double pixelsPerPoint);
    const std::vector<PenDevice>& pens() const { return pens_; }

private:
    int opcode_ = 0;
    std::vector<PenDevice> pens_;
    std::map<int, double> lastPressure_; // per pen: events leave out unchanged valuators
};

} // namespace platform
