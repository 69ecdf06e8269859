/*
 * Drives the screen backlight. The constructor picks the first backlight folder, by sorted path,
 * whose max_brightness is positive. Reads give brightness divided by max_brightness, and writes
 * try the sysfs file first, then logind over the system bus. Without a device, or when a read
 * fails, the last value set is reported (1.0 at start).
 */
#include "platform/device/ScreenBrightness.hpp"

#include "platform/foundation/Log.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace platform {

namespace {
std::shared_ptr<ScreenBrightness>& brightnessSlot() {
    static std::shared_ptr<ScreenBrightness> s;
    return s;
}

std::optional<long> readBrightnessFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    long v = 0;
    // Negative or non-numeric content counts as unreadable.
    if (!(in >> v) || v < 0) return std::nullopt;
    return v;
}

// logind lets the session's user set a backlight: Session.SetBrightness(subsystem, name, value).
bool setThroughLogind(const std::string& name, std::uint32_t value) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus) {
        if (error) g_error_free(error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto", "org.freedesktop.login1.Session",
        "SetBrightness", g_variant_new("(ssu)", "backlight", name.c_str(), value), nullptr, G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, &error);
    // A null reply means the call failed; any error is freed without being reported.
    const bool ok = reply != nullptr;
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
    g_object_unref(bus);
    return ok;
}
} // namespace

std::shared_ptr<ScreenBrightness> ScreenBrightness::shared() {
    if (!brightnessSlot()) brightnessSlot() = std::make_shared<BacklightBrightness>();
    return brightnessSlot();
}

void ScreenBrightness::setShared(std::shared_ptr<ScreenBrightness> brightness) { brightnessSlot() = std::move(brightness); }

BacklightBrightness::BacklightBrightness(std::filesystem::path directory, bool useLogind) : useLogind_(useLogind) {
    std::error_code ec;
    std::vector<std::filesystem::path> devices;
    for (auto& e : std::filesystem::directory_iterator(directory, ec))
        if (readBrightnessFile(e.path() / "max_brightness").value_or(0) > 0) devices.push_back(e.path());
    // directory_iterator order is unspecified; sorting makes the same device win on each run.
    std::sort(devices.begin(), devices.end());
    if (!devices.empty()) device_ = devices.front();
}

double BacklightBrightness::brightness() const {
    if (device_.empty()) return lastSet_;
    auto max = readBrightnessFile(device_ / "max_brightness");
    auto now = readBrightnessFile(device_ / "brightness");
    if (!max || !now || *max == 0) return lastSet_;
    // E.g. 600 of 1200 gives 0.5; the clamp covers a brightness above max.
    return std::clamp(double(*now) / double(*max), 0.0, 1.0);
}

void BacklightBrightness::setBrightness(double value) {
    // NaN or infinity becomes full brightness; 1.4 becomes 1.0 and -0.2 becomes 0.
    value = std::clamp(std::isfinite(value) ? value : 1.0, 0.0, 1.0);
    lastSet_ = value;
    if (device_.empty()) {
        Log::line("[Brightness] no backlight on this machine; brightness stays as it is");
        return;
    }
    const long max = readBrightnessFile(device_ / "max_brightness").value_or(0);
    // Rounded to the nearest step: 0.5 with a max of 937 gives 469, because 468.5 rounds away from
    // zero.
    const auto raw = std::uint32_t(std::lround(value * double(max)));
    {
        std::ofstream out(device_ / "brightness");
        // The scope closes the stream before logind is tried; a failed open, write or flush falls
        // through to logind.
        if (out && (out << raw << '\n') && out.flush()) return;
    }
    if (useLogind_ && setThroughLogind(device_.filename().string(), raw)) return;
    Log::line("[Brightness] the backlight cannot be set by this user; brightness stays as it is");
}

} // namespace platform
