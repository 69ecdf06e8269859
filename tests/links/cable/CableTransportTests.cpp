#include "Quorvellan/links/CableTransport.hpp"

#include "CableTestDesktop.hpp"
#include "platform/foundation/Log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

using namespace quorvellan;
using namespace std::chrono_literals;
using testdesktop::Bytes;
using testdesktop::bytesOf;
using testdesktop::CableDesktop;
using testdesktop::frame;

namespace {

class CableTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<platform::VirtualClock>();
        loop = &platform::MainLoop::installForTesting(clock);
    }
    void TearDown() override {
        if (cable) {
            // No handler runs once stop() has returned, so the ones that hold this fixture go now,
            // before anything of the link can outlive the test.
            cable->stop();
            cable->onConnected = nullptr;
            cable->onDisconnected = nullptr;
            cable->onText = nullptr;
            cable->onData = nullptr;
        }
        desktops.clear();
        cable.reset();
    }

    void startCable(double inboundTimeout = 8.0, std::vector<std::string> bind = {"127.0.0.1"}, bool wait = true) {
        CableTransport::Options o;
        o.port = 0;
        o.inboundTimeout = inboundTimeout;
        o.bindAddresses = std::move(bind);
        cable = CableTransport::create(o);
        cable->onConnected = [this] {
            EXPECT_TRUE(platform::isMainThread());
            events.push_back("connected");
        };
        cable->onDisconnected = [this] {
            EXPECT_TRUE(platform::isMainThread());
            events.push_back("disconnected");
        };
        cable->onText = [this](std::string t) {
            EXPECT_TRUE(platform::isMainThread());
            texts.push_back(std::move(t));
        };
        cable->onData = [this](Bytes d) {
            std::lock_guard lock(dataMutex);
            data.push_back(std::move(d));
        };
        cable->start();
        if (wait) loop->runUntil([&] { return !cable->listeningEndpoints().empty(); }, 5s);
    }
    std::uint16_t port() {
        auto eps = cable->listeningEndpoints();
        return eps.empty() ? 0 : eps.front().port();
    }
    CableDesktop& connectDesktop() {
        desktops.push_back(std::make_unique<CableDesktop>(port()));
        desktops.back()->startReading();
        return *desktops.back();
    }
    bool waitConnected() {
        return loop->runUntil([&] { return !events.empty() && events.back() == "connected"; }, 5s);
    }
    bool waitDisconnected() {
        return loop->runUntil([&] { return !events.empty() && events.back() == "disconnected"; }, 5s);
    }
    std::size_t dataCount() {
        std::lock_guard lock(dataMutex);
        return data.size();
    }
    // Virtual time in small steps; after each, the link's queue has run what fell due.
    void advance(double seconds, double step = 0.25) {
        for (double done = 0; done < seconds - 1e-9; done += step) {
            cable->readyRevision(); // what was handed to the queue has been scheduled
            loop->advance(platform::Seconds(std::min(step, seconds - done)));
            cable->readyRevision(); // a round trip through the link's queue
            loop->runPending();
        }
    }

    std::shared_ptr<platform::VirtualClock> clock;
    platform::MainLoop* loop = nullptr;
    std::shared_ptr<CableTransport> cable;
    std::vector<std::unique_ptr<CableDesktop>> desktops;
    std::vector<std::string> events;
    std::vector<std::string> texts;
    std::mutex dataMutex;
    std::vector<Bytes> data;
};

// A desktop that writes the same bytes again and again from a thread of its own, until the link
// closes the connection or the test ends.
class Streamer {
public:
    Streamer(std::uint16_t port, Bytes bytes) : socket_(io_), bytes_(std::move(bytes)) {
        socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
        thread_ = std::thread([this] {
            boost::system::error_code ec;
            // Paced, so that the main thread keeps up with what the link hands it.
            while (writing_ && !ec) {
                boost::asio::write(socket_, boost::asio::buffer(bytes_), ec);
                std::this_thread::sleep_for(200us);
            }
        });
    }
    ~Streamer() { finish(); }
    void finish() {
        if (!thread_.joinable()) return;
        writing_ = false;
        boost::system::error_code ignored;
        socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        thread_.join();
    }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    Bytes bytes_;
    std::atomic<bool> writing_{true};
    std::thread thread_;
};

} // namespace

TEST_F(CableTest, ListensOnLoopbackOnlyByDefault) {
    cable = CableTransport::create(CableTransport::Options{0, 8.0, CableTransport::defaultBindAddresses()});
    cable->start();
    ASSERT_TRUE(loop->runUntil([&] { return !cable->listeningEndpoints().empty(); }, 5s));
    bool hasV4 = false;
    for (const auto& ep : cable->listeningEndpoints()) {
        EXPECT_TRUE(ep.address().is_loopback()) << ep.address().to_string();
        hasV4 |= ep.address() == boost::asio::ip::make_address("127.0.0.1");
    }
    EXPECT_TRUE(hasV4);
}

TEST_F(CableTest, WildcardBindAddressIsRefused) {
    platform::LogCapture log;
    startCable(8.0, {"0.0.0.0"}, false);
    ASSERT_TRUE(loop->runUntil([&] { return log.contains("Tolvaren USB listener unavailable: "); }, 5s));
    EXPECT_TRUE(cable->listeningEndpoints().empty());
    advance(1.0); // retried, and refused again
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(CablePeerCheck, PeerMustBeOnTheBoundInterface) {
    using boost::asio::ip::make_address;
    std::vector<platform::InterfaceAddress> interfaces = {
        {make_address("127.0.0.1"), make_address("255.0.0.0")},
        {make_address("::1"), make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")},
        {make_address("192.168.7.2"), make_address("255.255.255.0")},
        {make_address("fe80::1"), make_address("ffff:ffff:ffff:ffff::")},
    };
    struct Case { const char* local; const char* peer; bool allowed; };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.5.6.7", true},
        {"127.0.0.1", "192.168.7.9", false},
        {"127.0.0.1", "::ffff:127.0.0.1", true},
        {"::1", "::1", true},
        {"::1", "fe80::2", false},
        {"192.168.7.2", "192.168.7.99", true},
        {"192.168.7.2", "192.168.8.99", false},
        {"192.168.7.2", "127.0.0.1", false},
        {"192.168.7.2", "::ffff:192.168.7.5", true},
        {"fe80::1", "fe80::abcd", true},
        {"fe80::1", "2001:db8::1", false},
        {"10.0.0.1", "10.0.0.2", false}, // not an address of this machine
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::peerOnBoundInterface(make_address(c.local), make_address(c.peer), interfaces), c.allowed)
            << c.local << " <- " << c.peer;
}

TEST_F(CableTest, FramesAreReassembledAndSortedByKind) {
    startCable();
    auto& d = connectDesktop();
    ASSERT_TRUE(waitConnected());
    EXPECT_TRUE(cable->isConnected());

    // One frame byte by byte: delivered once, when its last byte arrives.
    for (auto b : frame(bytesOf("{\"type\":\"transport.keepalive\"}"))) d.write({b});
    // Several frames in one write, in order, of every kind.
    Bytes batch;
    struct Case { Bytes payload; bool binary; };
    const std::vector<Case> cases = {
        {bytesOf("abc"), false},                      // three ASCII letters are text
        {bytesOf("TVM"), false},                      // too short for the magic
        {bytesOf("TVMP"), true},                      // the magic alone
        {bytesOf("TVMP{\"valid\":\"utf8\"}"), true},  // the magic wins over valid UTF-8
        {Bytes{0xFF, 0xFE, 'x'}, true},               // not UTF-8
        {Bytes{0xC0, 0x80}, true},                    // overlong NUL
        {Bytes{0xED, 0xA0, 0x80}, true},              // a surrogate
        {bytesOf("gr\xC3\xBC\xC3\x9F \xF0\x9F\x99\x82"), false},
        {Bytes{'a', 0x00, 'b'}, false},
    };
    for (const auto& c : cases) {
        auto f = frame(c.payload);
        batch.insert(batch.end(), f.begin(), f.end());
    }
    d.write(batch);
    ASSERT_TRUE(loop->runUntil([&] { return texts.size() == 5 && dataCount() == 5; }, 5s));
    std::vector<std::string> expectedTexts{"{\"type\":\"transport.keepalive\"}"};
    std::vector<Bytes> expectedData;
    for (const auto& c : cases) {
        if (c.binary)
            expectedData.push_back(c.payload);
        else
            expectedTexts.emplace_back(c.payload.begin(), c.payload.end());
    }
    EXPECT_EQ(texts, expectedTexts);
    std::lock_guard lock(dataMutex);
    EXPECT_EQ(data, expectedData);
}

TEST_F(CableTest, LengthLimits) {
    startCable();
    struct Case { std::uint32_t length; bool closes; };
    const Case cases[] = {{0, true}, {12'582'913, true}, {0xFFFFFFFF, true}, {12'582'912, false}};
    for (const auto& c : cases) {
        events.clear();
        auto& d = connectDesktop();
        ASSERT_TRUE(waitConnected());
        if (c.closes) {
            d.write(testdesktop::lengthOnly(c.length));
            ASSERT_TRUE(loop->runUntil([&] { return d.closedByPhone(); }, 5s)) << c.length;
            ASSERT_TRUE(waitDisconnected());
            continue;
        }
        Bytes payload(c.length, 'm');
        std::copy_n("TVMP", 4, payload.begin());
        auto before = dataCount();
        d.write(frame(payload));
        ASSERT_TRUE(loop->runUntil([&] { return dataCount() == before + 1; }, 10s));
        std::lock_guard lock(dataMutex);
        EXPECT_EQ(data.back().size(), c.length);
        EXPECT_FALSE(d.closedByPhone());
    }
}

TEST_F(CableTest, SendsFramesAndRefusesWhatCannotGo) {
    startCable();
    EXPECT_FALSE(cable->sendText("{\"type\":\"client.hello\"}")); // nothing connected
    auto& d = connectDesktop();
    ASSERT_TRUE(waitConnected());
    EXPECT_TRUE(cable->sendText("{\"type\":\"client.hello\"}"));
    Bytes media = bytesOf("TVMP-media");
    EXPECT_TRUE(cable->sendData(media));
    EXPECT_FALSE(cable->sendText(""));                      // a zero length would close the link
    EXPECT_FALSE(cable->sendData(Bytes(12'582'913, 'x')));  // over the largest frame
    ASSERT_TRUE(loop->runUntil([&] { return d.frames().size() == 2; }, 5s));
    EXPECT_EQ(d.frames()[0], bytesOf("{\"type\":\"client.hello\"}"));
    EXPECT_EQ(d.frames()[1], media);
}

TEST_F(CableTest, NewestConnectionWins) {
    startCable();
    auto& first = connectDesktop();
    ASSERT_TRUE(waitConnected());
    events.clear();
    auto& second = connectDesktop();
    ASSERT_TRUE(loop->runUntil([&] { return first.closedByPhone(); }, 5s));
    ASSERT_TRUE(waitConnected());
    // Either both reports, or only the latest when the second became ready before main ran.
    EXPECT_TRUE(events == std::vector<std::string>({"disconnected", "connected"}) ||
                events == std::vector<std::string>({"connected"}));
    second.write(frame(bytesOf("from second")));
    ASSERT_TRUE(loop->runUntil([&] { return !texts.empty(); }, 5s));
    EXPECT_EQ(texts, std::vector<std::string>{"from second"});
    EXPECT_TRUE(cable->sendText("to second"));
    ASSERT_TRUE(loop->runUntil([&] { return second.frames().size() == 1; }, 5s));
}

TEST_F(CableTest, TextOfAReplacedConnectionIsNotDelivered) {
    startCable();
    auto& first = connectDesktop();
    ASSERT_TRUE(waitConnected());
    auto revision = cable->readyRevision();
    // The stale text, then a media frame. Once the media frame has reached onData (on the link's
    // queue), the text before it has been read and its delivery handed to the main thread, which
    // does not run until the newer connection has replaced the first one.
    Bytes batch = frame(bytesOf("stale"));
    Bytes marker = frame(bytesOf("TVMP-marker"));
    batch.insert(batch.end(), marker.begin(), marker.end());
    first.write(batch);
    for (int i = 0; i < 5000 && dataCount() == 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(dataCount(), 1u) << "the stale frame was never read";
    CableDesktop second(port());
    for (int i = 0; i < 5000 && cable->readyRevision() < revision + 2; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_GE(cable->readyRevision(), revision + 2);
    loop->runUntil([] { return false; }, 50ms);
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(events.back(), "connected");
    // The same kind of frame on the connection that replaced it is delivered.
    second.write(frame(bytesOf("fresh")));
    ASSERT_TRUE(loop->runUntil([&] { return !texts.empty(); }, 5s));
    EXPECT_EQ(texts, std::vector<std::string>{"fresh"});
}

TEST_F(CableTest, NoHandlerIsCalledAfterStopReturns) {
    startCable();
    // A desktop streams text and media from its own thread while the link stops.
    Bytes batch = frame(bytesOf("{\"type\":\"transport.keepalive\"}"));
    Bytes media = frame(bytesOf("TVMP-media"));
    batch.insert(batch.end(), media.begin(), media.end());
    Streamer streamer(port(), batch);
    ASSERT_TRUE(waitConnected());
    ASSERT_TRUE(loop->runUntil([&] { return texts.size() >= 3 && dataCount() >= 3; }, 5s));

    cable->stop();
    const auto eventsAtStop = events.size();
    const auto textsAtStop = texts.size();
    const auto dataAtStop = dataCount();
    loop->runUntil([] { return false; }, 100ms);
    EXPECT_EQ(events.size(), eventsAtStop) << "last event: " << events.back();
    EXPECT_EQ(texts.size(), textsAtStop);
    EXPECT_EQ(dataCount(), dataAtStop);
    EXPECT_FALSE(cable->isConnected());
    streamer.finish();

    // Started again, the handlers are called again.
    cable->start();
    ASSERT_TRUE(loop->runUntil([&] { return port() != 0; }, 5s));
    connectDesktop();
    ASSERT_TRUE(waitConnected());
}

TEST_F(CableTest, WatchdogDropsASilentConnection) {
    startCable(8.0); // fires every 2 s
    auto& d = connectDesktop();
    ASSERT_TRUE(waitConnected());
    advance(9.75);
    EXPECT_TRUE(cable->isConnected()); // silent for 8 s at the 8 s firing: not more than the time-out
    advance(0.25);
    EXPECT_FALSE(cable->isConnected()); // dropped at the 10 s firing
    ASSERT_TRUE(waitDisconnected());
    ASSERT_TRUE(loop->runUntil([&] { return d.closedByPhone(); }, 5s));
}

TEST_F(CableTest, WatchdogCountsOnlyCompleteFrames) {
    startCable(8.0);
    auto& d = connectDesktop();
    ASSERT_TRUE(waitConnected());
    advance(5);
    d.write(frame(bytesOf("{\"type\":\"transport.keepalive\"}")));
    ASSERT_TRUE(loop->runUntil([&] { return texts.size() == 1; }, 5s));
    advance(5);
    d.write(testdesktop::lengthOnly(10)); // a frame that never finishes
    advance(3.75);
    EXPECT_TRUE(cable->isConnected()); // last complete frame at 5 s; 8.75 s of silence at 14 s? not yet at 12 s
    advance(0.5);
    EXPECT_FALSE(cable->isConnected()); // 14 s firing: 9 s since the last complete frame
}

TEST_F(CableTest, ShortTimeoutWatchdog) {
    startCable(0.1); // period 0.05 s
    connectDesktop();
    ASSERT_TRUE(waitConnected());
    advance(0.1, 0.05);
    EXPECT_TRUE(cable->isConnected());
    advance(0.05, 0.05);
    EXPECT_FALSE(cable->isConnected());
}

TEST_F(CableTest, MediaBudgetRefusesUntilTheFirstFrameIsTaken) {
    startCable();
    desktops.push_back(std::make_unique<CableDesktop>(port()));
    auto& d = *desktops.back(); // not reading yet: what the link writes stays in flight
    ASSERT_TRUE(waitConnected());
    // A full-size text frame first, more than loopback buffers hold, so the media behind it waits.
    ASSERT_TRUE(cable->sendText(std::string(12'582'912, 't')));
    Bytes media(300'000, 'v');
    std::copy_n("TVMP", 4, media.begin());
    EXPECT_TRUE(cable->sendData(media));
    EXPECT_EQ(cable->pendingMediaBytes(), 300'000u);
    EXPECT_FALSE(cable->sendData(media)); // 600,000 would exceed 524,288
    EXPECT_TRUE(cable->sendData(Bytes(224'288, 'w'))); // exactly up to the budget
    EXPECT_FALSE(cable->sendData(Bytes(1, 'w')));
    d.startReading();
    ASSERT_TRUE(loop->runUntil([&] { return cable->pendingMediaBytes() == 0; }, 10s));
    EXPECT_TRUE(cable->sendData(media));
    ASSERT_TRUE(loop->runUntil([&] { return d.frames().size() == 4; }, 10s));
    EXPECT_EQ(d.frames()[1], media);
    EXPECT_EQ(d.frames()[3], media);
}

TEST_F(CableTest, AnIdleLinkTakesOneFrameAboveTheBudget) {
    startCable();
    desktops.push_back(std::make_unique<CableDesktop>(port()));
    auto& d = *desktops.back();
    ASSERT_TRUE(waitConnected());
    ASSERT_TRUE(cable->sendText(std::string(12'582'912, 't'))); // holds what follows in flight
    Bytes big(600'000, 'k');
    std::copy_n("TVMP", 4, big.begin());
    EXPECT_TRUE(cable->sendData(big)); // no media in flight: a big keyframe is not refused forever
    EXPECT_FALSE(cable->sendData(big));
    EXPECT_FALSE(cable->sendData(Bytes(1, 'w')));
    d.startReading();
    ASSERT_TRUE(loop->runUntil([&] { return d.frames().size() == 2; }, 10s));
    EXPECT_EQ(d.frames()[1], big);
    ASSERT_TRUE(loop->runUntil([&] { return cable->pendingMediaBytes() == 0; }, 10s));
    EXPECT_TRUE(cable->sendData(big));
}

TEST_F(CableTest, MediaBudgetBelongsToItsConnection) {
    startCable();
    Bytes media(300'000, 'v');
    std::copy_n("TVMP", 4, media.begin());
    // Each desktop holds back its reads, so its media stays in flight behind a full-size text frame.
    auto stall = [&] {
        ASSERT_TRUE(cable->sendText(std::string(12'582'912, 't')));
        ASSERT_TRUE(cable->sendData(media));
    };
    desktops.push_back(std::make_unique<CableDesktop>(port()));
    auto& first = *desktops.back();
    ASSERT_TRUE(waitConnected());
    stall();
    events.clear();
    desktops.push_back(std::make_unique<CableDesktop>(port()));
    auto& second = *desktops.back();
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(cable->pendingMediaBytes(), 0u); // the new connection starts with the whole budget
    stall();
    // The first connection's aborted writes must not give back the second one's budget.
    first.startReading();
    ASSERT_TRUE(loop->runUntil([&] { return first.closedByPhone(); }, 5s));
    loop->runUntil([] { return false; }, 50ms);
    EXPECT_EQ(cable->pendingMediaBytes(), 300'000u);
    EXPECT_FALSE(cable->sendData(media));
    second.startReading();
    ASSERT_TRUE(loop->runUntil([&] { return cable->pendingMediaBytes() == 0; }, 10s));
    ASSERT_TRUE(loop->runUntil([&] { return second.frames().size() == 2; }, 10s));
    EXPECT_EQ(second.frames()[1], media);
}

TEST_F(CableTest, MediaFromSeveralThreadsArrivesWholeAndInOrderWhileConnectionsChange) {
    startCable();
    desktops.push_back(std::make_unique<CableDesktop>(port()));
    desktops.back()->startReading();
    ASSERT_TRUE(waitConnected());
    // Three producers, each with frames of its own size and fill and a sequence number, two of them
    // handing their bytes over (no copy), one lending them (copied).
    // The desktops read on the main thread, whose loop only comes back to a check once nothing is
    // left to read: producers faster than it (a sanitizer slows it several times) would keep it
    // away for good. So each check lets them hand over a few more frames.
    std::atomic<bool> run{true};
    std::atomic<int> credit{0};
    auto flowing = [&](std::function<bool()> check) {
        return [&credit, check] {
            credit = 12;
            return check();
        };
    };
    std::vector<std::thread> producers;
    for (int t = 0; t < 3; ++t)
        producers.emplace_back([&, t] {
            std::uint32_t seq = 0;
            while (run) {
                if (credit <= 0) {
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                Bytes f(20'000 + 1'000 * std::size_t(t), std::uint8_t('a' + t));
                std::copy_n("TVMP", 4, f.begin());
                std::memcpy(f.data() + 4, &seq, sizeof seq);
                bool taken = t == 0   ? cable->sendData(std::move(f))
                             : t == 1 ? cable->sendData(std::make_shared<const Bytes>(std::move(f)))
                                      : cable->sendData(std::span<const std::uint8_t>(f));
                if (taken) {
                    ++seq;
                    --credit;
                }
                std::this_thread::sleep_for(1ms);
            }
        });
    auto mediaFrames = [](const CableDesktop& d) { return d.countFrames("TVMP"); };
    EXPECT_TRUE(loop->runUntil(flowing([&] { return mediaFrames(*desktops[0]) >= 30; }), 10s));
    // A second desktop takes over while the frames flow, then the link stops under them.
    desktops.push_back(std::make_unique<CableDesktop>(port()));
    desktops.back()->startReading();
    EXPECT_TRUE(loop->runUntil(flowing([&] { return mediaFrames(*desktops[1]) >= 30; }), 10s));
    cable->stop();
    run = false;
    for (auto& p : producers) p.join();
    for (const auto& d : desktops) {
        std::uint32_t last[3] = {0, 0, 0};
        bool seen[3] = {false, false, false};
        for (const auto& f : d->frames()) {
            ASSERT_GE(f.size(), 20'000u);
            const int t = f.back() - 'a';
            ASSERT_TRUE(t >= 0 && t < 3);
            ASSERT_EQ(f.size(), 20'000 + 1'000 * std::size_t(t));
            ASSERT_TRUE(std::all_of(f.begin() + 8, f.end(), [&](std::uint8_t b) { return b == 'a' + t; }));
            std::uint32_t seq = 0;
            std::memcpy(&seq, f.data() + 4, sizeof seq);
            if (seen[t]) {
                EXPECT_GT(seq, last[t]);
            }
            seen[t] = true;
            last[t] = seq;
        }
    }
}

TEST_F(CableTest, DisconnectKeepsListening) {
    startCable();
    auto& d = connectDesktop();
    ASSERT_TRUE(waitConnected());
    auto listening = port();
    cable->disconnect();
    ASSERT_TRUE(waitDisconnected());
    ASSERT_TRUE(loop->runUntil([&] { return d.closedByPhone(); }, 5s));
    EXPECT_EQ(port(), listening);
    connectDesktop();
    ASSERT_TRUE(waitConnected());
}

TEST_F(CableTest, RefreshRules) {
    startCable();
    auto first = port();
    cable->refresh(); // the listener is younger than 2 s
    advance(0.5);
    EXPECT_EQ(port(), first);

    connectDesktop();
    ASSERT_TRUE(waitConnected());
    advance(2.0);
    auto revision = cable->readyRevision();
    cable->refresh(); // ready: nothing changes
    advance(0.5);
    EXPECT_TRUE(cable->isConnected());
    EXPECT_EQ(cable->readyRevision(), revision);
    EXPECT_EQ(port(), first);

    cable->disconnect();
    ASSERT_TRUE(waitDisconnected());
    cable->refresh(); // not ready, listener older than 2 s: rebuilt after 0.2 s
    advance(0.15, 0.15);
    EXPECT_TRUE(cable->listeningEndpoints().empty());
    advance(0.1, 0.1);
    ASSERT_TRUE(loop->runUntil([&] { return port() != 0; }, 5s));
    EXPECT_NE(port(), first); // a new ephemeral port: a new listener

    cable->stop();
    ASSERT_TRUE(loop->runUntil([&] { return cable->listeningEndpoints().empty(); }, 5s));
    cable->refresh(); // starts a stopped link again
    advance(0.25);
    ASSERT_TRUE(loop->runUntil([&] { return port() != 0; }, 5s));
    connectDesktop();
    ASSERT_TRUE(waitConnected());
}

TEST_F(CableTest, ListenerRetriesAfterFailure) {
    // Someone else holds the port: the listener fails and retries every second until it is free.
    boost::asio::io_context io;
    auto holder = std::make_unique<boost::asio::ip::tcp::acceptor>(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    auto busy = holder->local_endpoint().port();
    platform::LogCapture log;
    CableTransport::Options o{busy, 8.0, {"127.0.0.1"}};
    cable = CableTransport::create(o);
    cable->onConnected = [this] { events.push_back("connected"); };
    cable->start();
    ASSERT_TRUE(loop->runUntil([&] { return log.contains("Tolvaren USB listener failed: "); }, 5s));
    EXPECT_TRUE(cable->listeningEndpoints().empty());
    holder.reset();
    advance(1.0);
    ASSERT_TRUE(loop->runUntil([&] { return !cable->listeningEndpoints().empty(); }, 5s));
    EXPECT_EQ(port(), busy);
    connectDesktop();
    ASSERT_TRUE(waitConnected());
}
