/*
 * Runs the program around the app. It parses the options and, from the device profile, either
 * opens a window host or runs headless. It installs the platform services (orientation, motion,
 * pasteboard, idle timer), launches AppDelegate, and loops until a stop request, the --after
 * deadline or the host ends the run. Both loops check StopSignals between passes and finish with
 * an optional PNG screenshot. Teardown releases the root controller and drains the loop before the
 * host and the shared services are cleared.
 */
#include "Quorvellan/program/Program.hpp"

#include "Quorvellan/app/AppDelegate.hpp"
#include "Quorvellan/program/StopSignals.hpp"
#include "platform/device/Application.hpp"
#include "platform/device/IioMotionSource.hpp"
#include "platform/device/MotionSource.hpp"
#include "platform/device/Pasteboard.hpp"
#include "platform/foundation/AppInfo.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/host/SdlMotionSource.hpp"
#include "platform/host/SdlWindowHost.hpp"
#include "platform/ui/OrientationHost.hpp"
#include "platform/host/ViewRenderer.hpp"
#include "platform/loop/MainLoop.hpp"

#include <cmath>
#include <ostream>

namespace quorvellan::program {

using namespace platform;

namespace {

const Color kClearColor = Color::black();

// Runs the real loop without a display, paced as the window host is: what changed is laid out at
// once, at most once a frame, and the loop sleeps until work arrives (a tenth of a second at most, so
// a stop request is seen); one rendering at the end when a screenshot is wanted.
int runHeadless(const ProgramOptions& options, const DeviceProfile& device, AppDelegate& app, ProgramIo io) {
    MainLoop& loop = MainLoop::main();
    // One frame's length comes from the screen's rate, taken as at least 1 so a zero rate cannot
    // divide by zero. At 60 fps a frame is about 0.0167 s.
    const double frame = 1.0 / std::max(1, Screen::main().maximumFramesPerSecond());
    // With no --after, `end` is uptime minus 1, but it is never compared, because each use tests
    // afterSeconds first.
    const double end = loop.clock().uptime() + options.afterSeconds.value_or(-1);
    double lastLayout = -1;
    while (!StopSignals::requested() && (!options.afterSeconds || loop.clock().uptime() < end)) {
        const double now = loop.clock().uptime();
        double wait = 0.1;
        // Lay out on the first pass or once a full frame has passed; otherwise sleep only until
        // the next frame is due. Example: laid out at 2.000 and now 2.005, the wait is about
        // 0.0117 s.
        if (lastLayout < 0 || now >= lastLayout + frame) {
            app.window()->layoutIfNeeded();
            lastLayout = now;
        } else {
            wait = lastLayout + frame - now;
        }
        // Never sleep past the deadline; once it has passed, the wait is clamped to 0.
        if (options.afterSeconds) wait = std::min(wait, std::max(0.0, end - now));
        loop.runUntilWoken(Seconds(wait));
    }
    if (!options.screenshotPath) return 0;
    app.window()->layoutIfNeeded();
    Size s = app.window()->bounds().size;
    // The pixel size is points times scale, rounded: the phone's 844×390 at 3.0 gives 2532×1170.
    Image image = Image::create(int(std::lround(s.width * device.scale)), int(std::lround(s.height * device.scale)),
                                device.scale);
    ViewRenderer::render(*app.window(), image, kClearColor);
    if (auto written = image.writePng(*options.screenshotPath); !written) {
        io.err << "quorvellan: cannot write the screenshot: " << written.error() << "\n";
        return 1;
    }
    return 0;
}

int runWindowed(const ProgramOptions& options, SdlWindowHost& host, ProgramIo io) {
    MainLoop& loop = MainLoop::main();
    const double end = loop.clock().uptime() + options.afterSeconds.value_or(-1);
    while (!StopSignals::requested() && (!options.afterSeconds || loop.clock().uptime() < end)) {
        // One frame at a time, so that a stop request is seen between frames.
        if (!host.runFrame()) break;
    }
    if (!options.screenshotPath) return 0;
    // Draws any pending change first, so the screenshot shows the final state.
    host.renderIfNeeded();
    if (auto written = host.screenshot().writePng(*options.screenshotPath); !written) {
        io.err << "quorvellan: cannot write the screenshot: " << written.error() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

std::string noDisplayMessage(const std::string& reason) {
    return "quorvellan: cannot open a window (" + reason +
           "). Without a display, run it under a virtual one: xvfb-run -a scripts/run [options], "
           "or headless: scripts/run --headless --screenshot FILE.png";
}

// Exit codes: 2 for a bad command line (with the usage line), 0 for --help, 1 when no window can
// be opened, otherwise the status of the run loop.
int runProgram(const LaunchEnvironment& launch, const AppWiring& wiring, ProgramIo io) {
    auto parsed = parseProgramOptions(launch.arguments());
    if (!parsed) {
        io.err << "quorvellan: " << parsed.error() << "\n" << usageLine() << "\n";
        return 2;
    }
    const ProgramOptions& options = *parsed;
    if (options.help) {
        io.out << usageLine() << "\n";
        return 0;
    }
    const DeviceProfile device = deviceProfile(options.device);
    // Named images come from the app's resource folder.
    if (const auto& resources = AppInfo::main().resourceDirectory(); !resources.empty())
        Image::setResourceDirectory(resources.string());
    // The handlers stay installed for the whole call. Being declared before `host`, this is
    // destroyed after it, so a stop during host teardown still reaches the watcher.
    StopSignals signals;
    MainLoop& loop = MainLoop::main();

    std::unique_ptr<SdlWindowHost> host;
    // Checked before SDL is tried. With none of these variables set, the run ends at once with
    // status 1 and the hint. SDL_VIDEODRIVER lets an explicitly chosen driver through.
    if (!options.headless && !launch.environment("DISPLAY") && !launch.environment("WAYLAND_DISPLAY") &&
        !launch.environment("SDL_VIDEODRIVER")) {
        io.err << noDisplayMessage("no DISPLAY or WAYLAND_DISPLAY is set") << "\n";
        return 1;
    }
    if (!options.headless) {
        SdlWindowHostConfig config;
        config.size = device.size;
        config.safeAreaInsets = device.safeAreaInsets;
        config.idiom = device.idiom;
        config.scale = device.scale;
        config.resizable = true;
        auto created = SdlWindowHost::create(config);
        if (!created) {
            io.err << noDisplayMessage(created.error()) << "\n";
            return 1;
        }
        host = std::move(*created);
        // Orientation requests go to the window host while it exists; this is cleared at teardown.
        OrientationHost::setCurrent(host.get());
        // Gyro steering: the machine's own IIO sensors, else a game controller's, else none.
        auto iio = std::make_shared<IioMotionSource>();
        if (iio->isDeviceMotionAvailable()) MotionSource::setShared(iio);
        else MotionSource::setShared(std::make_shared<SdlMotionSource>());
        Pasteboard::setGeneral(std::make_shared<SdlPasteboard>());
        Application::shared().setIdleTimer(std::make_shared<SdlIdleTimer>());
    } else {
        // Headless, the screen is configured directly at 60 fps, which runHeadless then uses for
        // its frame pacing.
        Screen::main().configure(device.size, device.scale, 60);
        Pasteboard::setGeneral(std::make_shared<MemoryPasteboard>());
    }

    // The platform launches inactive and becomes active once the window is up.
    Application::shared().setState(ApplicationState::inactive);
    {
        AppDelegate::Services services;
        services.configureAnalytics = wiring.configureAnalytics;
        // Wrapped only when the factory is set, so an empty one leaves the services' default. It
        // captures `wiring` and `launch` by reference, and both outlive `app`.
        if (wiring.makeMainController) services.makeMainController = [&] { return wiring.makeMainController(launch); };
        // With a host, the window is handed to it; headless, the window takes the profile's frame,
        // insets and traits directly.
        services.placeWindow = [&](const std::shared_ptr<TactileWindow>& w) {
            if (host) {
                host->setWindow(w);
                return;
            }
            w->setFrame({0, 0, device.size.width, device.size.height});
            w->setSafeAreaInsets(device.safeAreaInsets);
            w->setTraitCollection(TraitCollection{device.idiom, device.scale});
        };
        AppDelegate app(std::move(services));
        app.didFinishLaunching();
        Application::shared().setState(ApplicationState::active);

        int status = host ? runWindowed(options, *host, io) : runHeadless(options, device, app, io);
        // The window and its controllers go first, while the loop and the host still exist.
        app.window()->setRootViewController(nullptr);
        // Runs work queued while the controllers were released, before the shared services below
        // are cleared.
        loop.runPending();
        // Hands the host an empty window, so it lets go of the app's window before the host itself
        // is destroyed.
        if (host) host->setWindow(View::make<Window>());
        OrientationHost::setCurrent(nullptr);
        MotionSource::setShared(nullptr);
        Application::shared().setIdleTimer(nullptr);
        return status;
    }
}

} // namespace quorvellan::program
