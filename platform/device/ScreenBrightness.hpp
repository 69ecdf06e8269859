#pragma once
// The screen's brightness, 0...1. The machine's backlight is read from sysfs; it is set through
// sysfs when the file is writable, else through logind's Session.SetBrightness over the system bus
// (what an unprivileged user may do), else the change is logged and nothing happens. Main thread.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ScreenBrightness {
public:
    virtual ~ScreenBrightness() = default;
    virtual double brightness() const = 0;
    virtual void setBrightness(double value) = 0;

    static std::shared_ptr<ScreenBrightness> shared();
    static void setShared(std::shared_ptr<ScreenBrightness> brightness);
};

class BacklightBrightness : public ScreenBrightness {
public:
    // `directory` holds backlight devices (each with brightness and max_brightness); the first is used.
    explicit BacklightBrightness(std::filesystem::path directory = "/sys/class/backlight", bool useLogind = true);
    double brightness() const override;
    void setBrightness(double value) override;
    bool hasBacklight() const { return !device_.empty(); }

private:
    std::filesystem::path device_;
    bool useLogind_;
    double lastSet_ = 1.0;
};

// For tests: keeps the value and every change.
class RecordingScreenBrightness : public ScreenBrightness {
public:
    explicit RecordingScreenBrightness(double initial = 0.8) : value_(initial) {}
    double brightness() const override { return value_; }
    void setBrightness(double value) override {
        value_ = value;
        changes_.push_back(value);
    }
    const std::vector<double>& changes() const { return changes_; }

private:
    double value_;
    std::vector<double> changes_;
};

} // namespace platform
