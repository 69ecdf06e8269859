/*
 * Impl owns the SDL handles. It prefers a built-in gyroscope and accelerometer pair, and otherwise
 * looks for the first game controller whose two sensors can both be enabled. Starting updates
 * schedules a repeating main-loop timer. Each tick reads both sensors, feeds them with the elapsed
 * media time into the fusion, stores the sample and calls the handler.
 */
#include "platform/host/SdlMotionSource.hpp"

#include <SDL.h>

namespace platform {

struct SdlMotionSource::Impl {
    bool subsystems = false;
    SDL_Sensor* gyro = nullptr;
    SDL_Sensor* accel = nullptr;
    SDL_GameController* controller = nullptr;

    Impl() {
        subsystems = SDL_InitSubSystem(SDL_INIT_SENSOR | SDL_INIT_GAMECONTROLLER) == 0;
        if (!subsystems) return;
        // Keeps the first sensor of each type and ignores later ones.
        for (int i = 0; i < SDL_NumSensors(); ++i) {
            const auto type = SDL_SensorGetDeviceType(i);
            if (type == SDL_SENSOR_GYRO && !gyro) gyro = SDL_SensorOpen(i);
            if (type == SDL_SENSOR_ACCEL && !accel) accel = SDL_SensorOpen(i);
        }
        if (gyro && accel) return;
        // With only one of the pair found, it is closed so read never uses half a pair; both
        // pointers return to null.
        closeSensors();
        for (int i = 0; i < SDL_NumJoysticks() && !controller; ++i) {
            if (!SDL_IsGameController(i)) continue;
            auto* c = SDL_GameControllerOpen(i);
            // A controller is kept only if both sensors exist and enabling succeeded; otherwise it
            // is closed at once.
            if (c && SDL_GameControllerHasSensor(c, SDL_SENSOR_GYRO) && SDL_GameControllerHasSensor(c, SDL_SENSOR_ACCEL) &&
                SDL_GameControllerSetSensorEnabled(c, SDL_SENSOR_GYRO, SDL_TRUE) == 0 &&
                SDL_GameControllerSetSensorEnabled(c, SDL_SENSOR_ACCEL, SDL_TRUE) == 0)
                controller = c;
            else if (c)
                SDL_GameControllerClose(c);
        }
    }
    void closeSensors() {
        if (gyro) SDL_SensorClose(gyro);
        if (accel) SDL_SensorClose(accel);
        gyro = accel = nullptr;
    }
    ~Impl() {
        closeSensors();
        if (controller) SDL_GameControllerClose(controller);
        // Quits only what the constructor's init succeeded in starting.
        if (subsystems) SDL_QuitSubSystem(SDL_INIT_SENSOR | SDL_INIT_GAMECONTROLLER);
    }
    bool available() const { return (gyro && accel) || controller; }
    bool read(Vector3& g, Vector3& a) {
        float gv[3] = {}, av[3] = {};
        // Sensor state is refreshed before reading; controllers also need their own update below.
        SDL_SensorUpdate();
        if (gyro && accel) {
            // On any read failure poll skips the tick and leaves current_ unchanged.
            if (SDL_SensorGetData(gyro, gv, 3) != 0 || SDL_SensorGetData(accel, av, 3) != 0) return false;
        } else if (controller) {
            SDL_GameControllerUpdate();
            if (SDL_GameControllerGetSensorData(controller, SDL_SENSOR_GYRO, gv, 3) != 0 ||
                SDL_GameControllerGetSensorData(controller, SDL_SENSOR_ACCEL, av, 3) != 0)
                return false;
        } else {
            return false;
        }
        g = {gv[0], gv[1], gv[2]};
        a = {av[0], av[1], av[2]};
        return true;
    }
};

SdlMotionSource::SdlMotionSource() : impl_(std::make_unique<Impl>()) {}
// Stops the repeating timer, whose callback captures this, before the members go away.
SdlMotionSource::~SdlMotionSource() { stopDeviceMotionUpdates(); }

bool SdlMotionSource::isDeviceMotionAvailable() const { return impl_->available(); }

void SdlMotionSource::startDeviceMotionUpdates(double interval, Handler handler, EndHandler) {
    // Starting again replaces any earlier timer and handler.
    stopDeviceMotionUpdates();
    // When unavailable no timer exists, so isDeviceMotionActive stays false.
    if (!isDeviceMotionAvailable()) return;
    handler_ = std::move(handler);
    fusion_.reset();
    // Seeding with the current time makes the first dt about one interval, e.g. about 0.01 for an
    // interval of 0.01.
    lastPoll_ = MainLoop::main().clock().mediaTime();
    timer_ = MainLoop::main().scheduleTimer(Seconds(interval), true, RunLoopMode::Common, [this](Timer&) {
        const double now = MainLoop::main().clock().mediaTime();
        // dt comes from the clock, not the interval, so a late tick passes a larger step.
        poll(now - lastPoll_);
        lastPoll_ = now;
    });
}

void SdlMotionSource::poll(double dt) {
    Vector3 g, a;
    if (!impl_->read(g, a)) return;
    current_ = fusion_.update(g, a, dt);
    // current_ is set before the handler runs, so deviceMotion() inside the handler returns the
    // new sample.
    if (handler_) handler_(*current_);
}

void SdlMotionSource::stopDeviceMotionUpdates() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    // The handler is dropped, but current_ keeps the last sample.
    handler_ = nullptr;
}

} // namespace platform
