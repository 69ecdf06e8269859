// Gyro steering from Linux IIO sensors, against a fake sysfs tree in a temporary folder: a known
// rotation rate and gravity give the expected attitude and steering value; a machine without a
// gyroscope has no motion; a device that goes away mid-run stops the updates without a crash and
// the racing pad centres; failed reads are lost samples until two seconds pass without one; the
// scale and offset rules and the number parser.
#include "Quorvellan/input/GyroSteering.hpp"
#include "Quorvellan/input/XboxControllerView.hpp"

#include "platform/device/IioMotionSource.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Window.hpp"
#include "tests/platform/foundation/TempDir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvellan {
namespace {

namespace fs = std::filesystem;
using platform::IioMotionSource;

// Writes an attribute the way sysfs shows it: whole, never half-written (write, then rename).
void put(const fs::path& file, const std::string& value) {
    fs::create_directories(file.parent_path());
    const fs::path tmp = file.string() + ".new";
    std::ofstream(tmp) << value << "\n";
    fs::rename(tmp, file);
}

// The number an attribute file holds now.
std::optional<double> parseIioNumber(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return platform::parseIioNumber(text);
}

struct IioFixture : ::testing::Test {
    void SetUp() override { platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>()); }

    // An accelerometer with one shared scale (16384 counts = 1 g), face up.
    void addAccelerometer(const std::string& device = "iio:device0") {
        const auto d = dir.path() / device;
        put(d / "name", "accel_3d");
        put(d / "in_accel_x_raw", "0");
        put(d / "in_accel_y_raw", "0");
        put(d / "in_accel_z_raw", "16384");
        put(d / "in_accel_scale", "0.000598550");
    }
    // A gyroscope with per-axis scales and an offset on z.
    void addGyroscope(const std::string& device = "iio:device1") {
        gyroDevice = dir.path() / device;
        put(gyroDevice / "in_anglvel_x_raw", "0");
        put(gyroDevice / "in_anglvel_y_raw", "0");
        put(gyroDevice / "in_anglvel_x_scale", "0.001");
        put(gyroDevice / "in_anglvel_y_scale", "0.001");
        put(gyroDevice / "in_anglvel_z_scale", "0.0005");
        put(gyroDevice / "in_anglvel_scale", "99"); // the per-axis scales win
        put(gyroDevice / "in_anglvel_z_offset", "-10");
        setGyroZ(0);
    }
    // rad/s about z, in raw counts: (raw - 10) x 0.0005.
    void setGyroZ(double radPerSecond) { put(gyroDevice / "in_anglvel_z_raw", std::to_string(std::lround(radPerSecond / 0.0005 + 10))); }

    // Steps the clock in poll intervals, letting the worker read after each.
    void run(IioMotionSource& source, double seconds) {
        const int steps = int(std::lround(seconds / IioMotionSource::kPollInterval));
        for (int i = 0; i < steps; ++i) {
            platform::MainLoop::main().advance(platform::Seconds(IioMotionSource::kPollInterval));
            source.drain();
        }
    }

    // The gyroscope offers a buffer: three s16 axes and a timestamp, a trigger, a device node.
    void offerGyroBuffer() {
        const auto scan = gyroDevice / "scan_elements";
        for (int i = 0; i < 3; ++i) {
            const std::string axis = std::string("in_anglvel_") + "xyz"[i];
            put(scan / (axis + "_en"), "0");
            put(scan / (axis + "_index"), std::to_string(i));
            put(scan / (axis + "_type"), "le:s16/16>>0");
        }
        put(scan / "in_timestamp_en", "1");
        put(scan / "in_timestamp_index", "3");
        put(scan / "in_timestamp_type", "le:s64/64>>0");
        put(gyroDevice / "buffer" / "enable", "0");
        put(gyroDevice / "trigger" / "current_trigger", "gyro_3d-dev1");
        nodes = dir.path() / "dev";
        fs::create_directories(nodes);
        const auto node = nodes / gyroDevice.filename();
        ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
        writer = ::open(node.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(writer, 0);
    }
    // One record: x, y, z (little endian), two bytes of padding, the timestamp.
    void record(std::int16_t z) {
        std::uint8_t r[16] = {};
        r[4] = std::uint8_t(z & 0xff), r[5] = std::uint8_t((z >> 8) & 0xff);
        ASSERT_EQ(::write(writer, r, sizeof r), 16);
    }
    // Steps like run(), the buffer sending one record (z in raw counts) before each poll: a sensor
    // at the poll's rate.
    void runRecording(IioMotionSource& source, double seconds, std::int16_t z) {
        const int steps = int(std::lround(seconds / IioMotionSource::kPollInterval));
        for (int i = 0; i < steps; ++i) {
            ASSERT_NO_FATAL_FAILURE(record(z));
            run(source, IioMotionSource::kPollInterval);
        }
    }
    // A racing pad in its gyro layout on the source, in a window; what it reports lands in states.
    struct RacingPad {
        std::shared_ptr<platform::Window> window;
        std::shared_ptr<XboxControllerView> pad;
        std::vector<GamepadControlState> states;
    };
    std::unique_ptr<RacingPad> racingPad(const std::shared_ptr<IioMotionSource>& source) {
        auto r = std::make_unique<RacingPad>();
        r->window = platform::View::make<platform::Window>();
        r->pad = platform::View::make<XboxControllerView>(source);
        r->window->addSubview(r->pad);
        r->pad->onStateChanged = [states = &r->states](const GamepadControlState& s) { states->push_back(s); };
        r->pad->setControllerActive(true);
        r->pad->setLayoutMode(ControllerLayoutMode::gyro, false);
        return r;
    }
    // Makes a value file fail to read (a directory in its place), as a busy driver's does.
    void refuseReads(const fs::path& file) {
        fs::remove(file);
        fs::create_directory(file);
    }
    void TearDown() override {
        if (writer >= 0) ::close(writer);
    }

    testsupport::TempDir dir;
    fs::path gyroDevice, nodes;
    int writer = -1;
};

TEST_F(IioFixture, ARotationRateAndGravityGiveTheAttitudeAndTheSteering) {
    addAccelerometer();
    addGyroscope();
    IioMotionSource source(dir.path());
    ASSERT_TRUE(source.isDeviceMotionAvailable());
    GyroSteering steering;
    std::vector<GyroSteering::Step> steps;
    source.startDeviceMotionUpdates(1.0 / 60, [&](const platform::MotionSample& s) { steps.push_back(steering.sample(s)); });
    run(source, 0.3); // held still: the first sample is the reference
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().kind, GyroSteering::Step::Kind::recentred);
    EXPECT_EQ(steering.posture(), GyroPosture::flat);
    EXPECT_NEAR(source.deviceMotion()->gravity[2], -1.0, 1e-3);

    // 0.39 rad/s about the axis through the screen for one second, then still again.
    setGyroZ(0.39);
    run(source, 1.0);
    setGyroZ(0);
    run(source, 1.5);
    const auto q = source.deviceMotion()->attitude;
    EXPECT_NEAR(q.w, std::cos(0.195), 2e-3);
    EXPECT_NEAR(q.z, std::sin(0.195), 2e-3);
    EXPECT_NEAR(q.x, 0, 1e-6);
    EXPECT_NEAR(q.y, 0, 1e-6);
    EXPECT_NEAR(steering.smoothed(), -0.5, 0.01) << "0.39 rad is half of full lock";
    source.stopDeviceMotionUpdates();
    EXPECT_FALSE(source.isDeviceMotionActive());
}

TEST_F(IioFixture, WithoutAGyroscopeThereIsNoMotion) {
    addAccelerometer();
    IioMotionSource source(dir.path());
    EXPECT_TRUE(source.accelerometer());
    EXPECT_FALSE(source.gyroscope());
    EXPECT_FALSE(source.isDeviceMotionAvailable());
    int calls = 0;
    source.startDeviceMotionUpdates(1.0 / 60, [&](const platform::MotionSample&) { ++calls; });
    EXPECT_FALSE(source.isDeviceMotionActive());
    run(source, 0.2);
    EXPECT_EQ(calls, 0);
    // Nothing at all, and a missing folder: no motion either.
    EXPECT_FALSE(IioMotionSource(dir.path() / "absent").isDeviceMotionAvailable());
}

TEST_F(IioFixture, ADeviceRemovedMidRunMakesItUnavailable) {
    addAccelerometer();
    addGyroscope();
    IioMotionSource source(dir.path());
    int calls = 0;
    source.startDeviceMotionUpdates(1.0 / 60, [&](const platform::MotionSample&) { ++calls; });
    run(source, 0.2);
    EXPECT_GT(calls, 0);
    fs::remove_all(gyroDevice);
    run(source, 0.1);
    EXPECT_FALSE(source.isDeviceMotionAvailable());
    EXPECT_FALSE(source.isDeviceMotionActive());
    const int before = calls;
    run(source, 0.2);
    EXPECT_EQ(calls, before);
    source.startDeviceMotionUpdates(1.0 / 60, [&](const platform::MotionSample&) { ++calls; });
    EXPECT_FALSE(source.isDeviceMotionActive()) << "it stays unavailable";
}

TEST_F(IioFixture, ARacingPadWhoseGyroscopeGoesAwayCentresOnce) {
    addAccelerometer();
    addGyroscope();
    auto source = std::make_shared<IioMotionSource>(dir.path());
    const auto racing = racingPad(source);
    auto& states = racing->states;
    ASSERT_TRUE(source->isDeviceMotionActive());
    run(*source, 0.3);
    setGyroZ(0.39);
    run(*source, 1.0);
    setGyroZ(0);
    run(*source, 1.0);
    ASSERT_FALSE(states.empty());
    ASSERT_NEAR(states.back().leftX, -0.5, 0.01);

    states.clear();
    fs::remove_all(gyroDevice);
    run(*source, 0.1);
    ASSERT_EQ(states.size(), 1u) << "one report, within 100 ms";
    EXPECT_EQ(states[0].leftX, 0);
    EXPECT_EQ(racing->pad->steeringWheel()->steeringValue(), 0);
    run(*source, 3);
    EXPECT_EQ(states.size(), 1u);
}

TEST_F(IioFixture, ScalesAndOffsets) {
    addAccelerometer("iio:device3");
    addGyroscope("iio:device3"); // both in one device
    const auto d = dir.path() / "iio:device3";
    put(d / "in_accel_y_scale", "0.5"); // one axis of its own, the others shared
    put(d / "in_accel_offset", "2");
    IioMotionSource source(dir.path());
    ASSERT_TRUE(source.accelerometer() && source.gyroscope());
    const auto& a = *source.accelerometer();
    EXPECT_EQ(a.scale, (std::array<double, 3>{0.000598550, 0.5, 0.000598550}));
    EXPECT_EQ(a.offset, (std::array<double, 3>{2, 2, 2}));
    const auto& g = *source.gyroscope();
    EXPECT_EQ(g.scale, (std::array<double, 3>{0.001, 0.001, 0.0005}));
    EXPECT_EQ(g.offset, (std::array<double, 3>{0, 0, -10}));
    // No scale at all reads as 1; a zero scale or an unreadable axis is no channel.
    put(dir.path() / "iio:device4" / "in_anglvel_x_raw", "1");
    put(dir.path() / "iio:device4" / "in_anglvel_y_raw", "1");
    put(dir.path() / "iio:device4" / "in_anglvel_z_raw", "1");
    fs::remove_all(d);
    addAccelerometer("iio:device5");
    put(dir.path() / "iio:device5" / "in_accel_scale", "0");
    IioMotionSource other(dir.path());
    ASSERT_TRUE(other.gyroscope());
    EXPECT_EQ(other.gyroscope()->scale, (std::array<double, 3>{1, 1, 1}));
    EXPECT_FALSE(other.accelerometer());
}

TEST_F(IioFixture, BufferedReadsTakeTheNewestRecord) {
    addAccelerometer();
    addGyroscope();
    ASSERT_NO_FATAL_FAILURE(offerGyroBuffer());
    const auto scan = gyroDevice / "scan_elements";
    IioMotionSource source(dir.path(), nodes);
    ASSERT_TRUE(source.gyroscope() && source.gyroscope()->bufferable);
    EXPECT_FALSE(source.accelerometer()->bufferable);
    GyroSteering steering;
    source.startDeviceMotionUpdates(1.0 / 60, [&](const platform::MotionSample& s) { steering.sample(s); });
    EXPECT_EQ(source.bufferedSensors(), 1);
    EXPECT_EQ(parseIioNumber(gyroDevice / "buffer" / "enable"), 1);
    EXPECT_EQ(parseIioNumber(scan / "in_anglvel_z_en"), 1);
    run(source, 0.3); // no record yet: sysfs (still)
    put(gyroDevice / "in_anglvel_z_raw", "2000"); // sysfs now disagrees; the records win
    record(700); // two records before one poll: only the newest counts
    runRecording(source, 1.0, 790); // (790 - 10) x 0.0005 = 0.39 rad/s
    runRecording(source, 1.5, 10);
    const auto q = source.deviceMotion()->attitude;
    EXPECT_NEAR(q.w, std::cos(0.195), 2e-3);
    EXPECT_NEAR(q.z, std::sin(0.195), 2e-3);
    EXPECT_NEAR(steering.smoothed(), -0.5, 0.01);
    source.stopDeviceMotionUpdates();
    EXPECT_EQ(parseIioNumber(gyroDevice / "buffer" / "enable"), 0) << "the buffer is switched off again";
}

TEST_F(IioFixture, RawReadsRefusedWhileBufferedWaitForTheRecords) {
    addAccelerometer();
    addGyroscope();
    ASSERT_NO_FATAL_FAILURE(offerGyroBuffer());
    IioMotionSource source(dir.path(), nodes);
    // The driver refuses raw reads while its buffer runs, and the first record comes late.
    for (const char* axis : {"x", "y", "z"}) refuseReads(gyroDevice / (std::string("in_anglvel_") + axis + "_raw"));
    GyroSteering steering;
    int samples = 0;
    source.startDeviceMotionUpdates(1.0 / 60, [&](const platform::MotionSample& s) { steering.sample(s), ++samples; });
    ASSERT_EQ(source.bufferedSensors(), 1);
    run(source, 0.5);
    EXPECT_EQ(samples, 0);
    ASSERT_TRUE(source.isDeviceMotionActive()) << "a failed read is one lost sample";
    runRecording(source, 0.3, 10);
    EXPECT_GT(samples, 0);
    runRecording(source, 1.0, 790);
    runRecording(source, 1.0, 10);
    EXPECT_NEAR(steering.smoothed(), -0.5, 0.01);
}

// The records stop while the node stays open (another program switched the buffer off, the trigger
// stalled). The last record is no rotation held for ever: the next polls read sysfs. Where the
// driver refuses that, no sample comes and the two seconds end the updates; the pad centres once.
struct IioBufferStops : IioFixture, ::testing::WithParamInterface<bool> {};

TEST_P(IioBufferStops, TheLastRecordIsNotTakenAgain) {
    const bool sysfsReadable = GetParam();
    addAccelerometer();
    addGyroscope();
    ASSERT_NO_FATAL_FAILURE(offerGyroBuffer());
    auto source = std::make_shared<IioMotionSource>(dir.path(), nodes);
    if (!sysfsReadable) // as a busy driver does, once the sensor was found
        for (const char* axis : {"x", "y", "z"}) refuseReads(gyroDevice / (std::string("in_anglvel_") + axis + "_raw"));
    const auto racing = racingPad(source);
    auto& states = racing->states;
    ASSERT_EQ(source->bufferedSensors(), 1);
    runRecording(*source, 0.3, 10);
    runRecording(*source, 0.5, 790); // 0.39 rad/s for half a second: 0.195 rad
    const double turned = std::sin(0.195 / 2);

    if (sysfsReadable) {
        // sysfs turns back at the same rate, then holds still: samples go on, and nothing ends.
        setGyroZ(-0.39);
        run(*source, 0.5);
        setGyroZ(0);
        run(*source, 2.5);
        ASSERT_TRUE(source->deviceMotion());
        EXPECT_NEAR(source->deviceMotion()->attitude.z, 0, 2e-3) << "turned back by the sysfs values";
        EXPECT_TRUE(source->isDeviceMotionActive());
        return;
    }
    run(*source, 0.05); // the last record's sample is delivered
    ASSERT_TRUE(source->deviceMotion());
    const auto held = source->deviceMotion()->attitude;
    EXPECT_NEAR(held.z, turned, 2e-3);
    states.clear();
    run(*source, 1.8);
    EXPECT_TRUE(source->isDeviceMotionActive()) << "a poll without a record is no failure until 2 s pass";
    EXPECT_EQ(source->deviceMotion()->attitude.z, held.z) << "no sample after the records stopped";
    EXPECT_TRUE(states.empty());
    run(*source, 0.3);
    EXPECT_FALSE(source->isDeviceMotionActive());
    ASSERT_EQ(states.size(), 1u) << "one report, once the two seconds passed";
    EXPECT_EQ(states[0].leftX, 0);
    run(*source, 3);
    EXPECT_EQ(states.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(IioFixture, IioBufferStops, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SysfsReadable" : "SysfsRefused"; });

TEST_F(IioFixture, TwoSecondsWithoutASampleEndTheUpdatesOnce) {
    addAccelerometer();
    addGyroscope();
    IioMotionSource source(dir.path());
    int samples = 0, ends = 0;
    source.startDeviceMotionUpdates(1.0 / 60, [&](const platform::MotionSample&) { ++samples; }, [&] { ++ends; });
    run(source, 0.2);
    ASSERT_GT(samples, 0);
    const auto z = gyroDevice / "in_anglvel_z_raw";
    refuseReads(z);
    run(source, 1.9);
    EXPECT_TRUE(source.isDeviceMotionActive());
    fs::remove(z);
    setGyroZ(0); // a sample again: the two seconds start over
    run(source, 0.2);
    refuseReads(z);
    run(source, 1.9);
    EXPECT_TRUE(source.isDeviceMotionActive());
    EXPECT_EQ(ends, 0);
    const int before = samples;
    run(source, 0.2);
    EXPECT_FALSE(source.isDeviceMotionActive());
    EXPECT_FALSE(source.isDeviceMotionAvailable());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(samples, before);
    run(source, 1);
    EXPECT_EQ(ends, 1);
}

TEST(IioScanType, ParseAndDecodeTable) {
    using platform::IioScanType;
    struct Row {
        const char* text;
        std::optional<IioScanType> type;
        std::vector<std::uint8_t> bytes;
        std::int64_t value;
    };
    const Row rows[] = {
        {"le:s16/16>>0\n", IioScanType{false, true, 16, 2, 0}, {0x16, 0x03}, 790},
        {"le:s16/16>>0", IioScanType{false, true, 16, 2, 0}, {0xff, 0xff}, -1},
        {"be:u12/16>>4", IioScanType{true, false, 12, 2, 4}, {0xab, 0xc0}, 0xabc},
        {"be:s12/16>>4", IioScanType{true, true, 12, 2, 4}, {0xff, 0xf0}, -1},
        {"le:s64/64>>0", IioScanType{false, true, 64, 8, 0}, {1, 0, 0, 0, 0, 0, 0, 0x80}, INT64_MIN + 1},
        {"le:u24/32>>0", IioScanType{false, false, 24, 4, 0}, {1, 2, 3, 0xff}, 0x030201},
        {"le:s16/16X2>>0", std::nullopt, {}, 0}, {"le:s17/16>>0", std::nullopt, {}, 0},
        {"le:u8/8>>1", std::nullopt, {}, 0},      {"me:s16/16>>0", std::nullopt, {}, 0},
        {"le:s16/12>>0", std::nullopt, {}, 0},    {"", std::nullopt, {}, 0},
        {"le:s16/16>>0 junk", std::nullopt, {}, 0}, {"le:u8/8>>2147483647", std::nullopt, {}, 0},
    };
    for (const auto& r : rows) {
        const auto t = platform::parseIioScanType(r.text);
        EXPECT_EQ(t, r.type) << r.text;
        if (t && r.type) {
            EXPECT_EQ(platform::decodeIioElement(*t, r.bytes.data()), r.value) << r.text;
        }
    }
}

TEST(IioNumber, ParseTable) {
    struct Row {
        const char* text;
        std::optional<double> value;
    };
    const Row rows[] = {
        {"-1234\n", -1234}, {"0.000598550\n", 0.000598550}, {" 12 ", 12}, {"1e3", 1000},
        {"", std::nullopt}, {"\n", std::nullopt}, {"abc", std::nullopt}, {"12abc", std::nullopt},
        {"nan", std::nullopt}, {"inf", std::nullopt}, {"1 2", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(platform::parseIioNumber(r.text), r.value) << '"' << r.text << '"';
}

} // namespace
} // namespace quorvellan
