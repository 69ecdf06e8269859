/*
 * Finds pressure-capable pointer devices through XInput2 and turns their motion and button events
 * into pen samples, with positions in points, pressure scaled to 0..1 and a contact flag. open
 * checks the extension and its version, keeps each device that has an "Abs Pressure" valuator, and
 * selects motion and button events for those devices on the window. isPenEventType filters
 * incoming events, and translate decodes a cookie whose data is already present. translate also
 * records each device's last pressure for events that omit the valuator.
 */
#include "platform/host/XInputPen.hpp"

#include "platform/host/XErrorTrap.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace platform {

namespace {
// Bit b lives in byte b / 8 at bit b % 8, lowest bit first; bit 9 is mask[1] & 2. A null mask or
// an out-of-range bit answers false.
bool maskHas(const unsigned char* mask, int length, int bit) {
    return mask && bit >= 0 && bit < length * 8 && (mask[bit >> 3] & (1 << (bit & 7)));
}

// The value of valuator `index` in an event: the event lists only the valuators whose bits are
// set, in order.
std::optional<double> valuatorValue(const XIValuatorState& v, int index) {
    if (!maskHas(v.mask, v.mask_len, index) || !v.values) return std::nullopt;
    // The slot is the number of set bits below index; with bits 0, 2 and 5 set, index 5 reads
    // values[2].
    int slot = 0;
    for (int i = 0; i < index; ++i)
        if (maskHas(v.mask, v.mask_len, i)) ++slot;
    return v.values[slot];
}

// XInput2 2.0 or later. The server keeps one version per client and refuses one lower than a
// version already agreed (SDL asks for its own on this connection), so a refusal of that kind
// still means XInput2 is there; the error is caught rather than left to the default handler,
// which would end the program.
bool hasXInput2(Display* display) {
    int major = 2, minor = 2;
    const auto [status, error] = trappingXErrors(display, [&] { return XIQueryVersion(display, &major, &minor); });
    // A BadValue means the server refused a lower version than one already agreed, so XInput2 is
    // there; without an error, the status and the returned major decide.
    if (error == BadValue) return true;
    return status == Success && major >= 2;
}
} // namespace

std::optional<PenDevice> penDeviceFrom(const XIDeviceInfo& info, Atom absPressure) {
    if (info.use != XISlavePointer || !info.enabled || absPressure == None) return std::nullopt;
    std::optional<PenDevice> pen;
    for (int i = 0; i < info.num_classes; ++i) {
        const XIAnyClassInfo* c = info.classes ? info.classes[i] : nullptr;
        if (!c) continue;
        // A touch class rejects the whole device, even when a pressure valuator came earlier.
        if (c->type == XITouchClass) return std::nullopt;
        if (c->type != XIValuatorClass) continue;
        auto* v = reinterpret_cast<const XIValuatorClassInfo*>(c);
        // Only the first pressure valuator with a positive range is kept.
        if (v->label == absPressure && v->max > v->min && !pen)
            pen = PenDevice{info.deviceid, v->number, v->min, v->max};
    }
    return pen;
}

std::optional<PenSample> penSampleFrom(int evtype, const XIDeviceEvent& e, const PenDevice& pen, double pixelsPerPoint,
                                       double lastPressure) {
    if (evtype != XI_Motion && evtype != XI_ButtonPress && evtype != XI_ButtonRelease) return std::nullopt;
    if (e.sourceid != pen.deviceId || pen.pressureMax <= pen.pressureMin) return std::nullopt;
    PenSample s;
    s.deviceId = pen.deviceId;
    // A non-positive pixelsPerPoint counts as 1; event_x 300 at 2 pixels per point gives x 150.
    const double scale = pixelsPerPoint > 0 ? pixelsPerPoint : 1.0;
    s.location = {e.event_x / scale, e.event_y / scale};
    // With min 0 and max 1024, a raw 256 gives pressure 0.25; without the valuator, the last
    // pressure carries over.
    if (auto raw = valuatorValue(e.valuators, pen.pressureValuator))
        s.pressure = std::clamp((*raw - pen.pressureMin) / (pen.pressureMax - pen.pressureMin), 0.0, 1.0);
    else
        s.pressure = std::clamp(lastPressure, 0.0, 1.0);
    // A press or release of button 1 decides contact; otherwise button 1 in the held-button mask;
    // otherwise any pressure above zero.
    if (evtype == XI_ButtonPress && e.detail == 1) s.contact = true;
    else if (evtype == XI_ButtonRelease && e.detail == 1) s.contact = false;
    else if (e.buttons.mask_len > 0) s.contact = maskHas(e.buttons.mask, e.buttons.mask_len, 1);
    else s.contact = s.pressure > 0;
    return s;
}

std::unique_ptr<XInputPenSource> XInputPenSource::open(Display* display, Window window) {
    if (!display || !window) return nullptr;
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &firstEvent, &firstError)) return nullptr;
    if (!hasXInput2(display)) return nullptr;
    // Only an existing label can be on a device: no atom, no pen.
    const Atom absPressure = XInternAtom(display, "Abs Pressure", True);
    if (absPressure == None) return nullptr;
    std::unique_ptr<XInputPenSource> source(new XInputPenSource());
    source->opcode_ = opcode;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i)
        if (auto pen = penDeviceFrom(devices[i], absPressure)) source->pens_.push_back(*pen);
    if (devices) XIFreeDeviceInfo(devices);
    // Without pens the source is dropped and no events are selected.
    if (source->pens_.empty()) return nullptr;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_Motion);
    XISetMask(bits, XI_ButtonPress);
    XISetMask(bits, XI_ButtonRelease);
    std::vector<XIEventMask> masks;
    // Every device's entry points at the same bits array, which stays alive until XISelectEvents
    // returns.
    for (auto& pen : source->pens_) masks.push_back({pen.deviceId, int(sizeof bits), bits});
    XISelectEvents(display, window, masks.data(), int(masks.size()));
    XFlush(display);
    return source;
}

bool XInputPenSource::isPenEventType(const XEvent& event) const {
    const XGenericEventCookie& c = event.xcookie;
    return c.type == GenericEvent && c.extension == opcode_ &&
           (c.evtype == XI_Motion || c.evtype == XI_ButtonPress || c.evtype == XI_ButtonRelease);
}

std::optional<PenSample> XInputPenSource::translate(const XGenericEventCookie& cookie, double pixelsPerPoint) {
    if (cookie.type != GenericEvent || cookie.extension != opcode_ || !cookie.data) return std::nullopt;
    const auto& e = *static_cast<const XIDeviceEvent*>(cookie.data);
    for (auto& pen : pens_)
        if (pen.deviceId == e.sourceid)
            if (auto s = penSampleFrom(cookie.evtype, e, pen, pixelsPerPoint, lastPressure_[pen.deviceId])) {
                // The stored pressure is what the next event from this device uses if it lacks the
                // valuator.
                lastPressure_[pen.deviceId] = s->pressure;
                return s;
            }
    return std::nullopt;
}

} // namespace platform
