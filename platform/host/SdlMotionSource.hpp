#pragma once
// Device motion from SDL's sensors: the host's gyroscope and accelerometer when SDL finds them,
// else those of the first game controller that has both. Unavailable without either (as on CI).
#include "platform/device/MotionSource.hpp"

#include <memory>

namespace platform {

class SdlMotionSource final : public MotionSource {
public:
    SdlMotionSource();
    ~SdlMotionSource() override;

    bool isDeviceMotionAvailable() const override;
    void startDeviceMotionUpdates(double interval, Handler handler, EndHandler ended = nullptr) override;
    void stopDeviceMotionUpdates() override;
    bool isDeviceMotionActive() const override { return timer_ != nullptr; }
    std::optional<MotionSample> deviceMotion() const override { return current_; }

private:
    void poll(double dt);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    MotionFusion fusion_;
    std::optional<MotionSample> current_;
    Handler handler_;
    TimerPtr timer_;
    double lastPoll_ = 0;
};

} // namespace platform
