// The watch contract as tables (packets, events, the state payload, the gate) and the bridge over an
// in-process watch session with a recording client: publication, relays only while "CONNECTED",
// motion relayed off the main thread and never under the bridge's lock.
#include "Quorvellan/app/WatchTrackpadBridge.hpp"
#include "Quorvellan/input/WatchContract.hpp"
#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"
#include "tests/support/app/AppFakes.hpp"

#include "platform/loop/MainLoop.hpp"
#include "platform/security/SecretStore.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <thread>

namespace quorvellan {
namespace {

using Packet = WatchMotionPacket;

// Encodes a well-formed move packet from dx, dy and dt, then overwrites the four magic bytes, the
// version byte at offset 4 and the kind byte at offset 5. The defaults give a valid 24-byte frame,
// so each table row can break exactly one field. The kind byte is written raw, which lets rows try
// values such as 0 and 3.
std::vector<std::uint8_t> bytes(std::uint8_t version, std::uint8_t kind, float dx, float dy, float dt,
                                std::size_t size = 24, const char* magic = "TVTM") {
    Packet p{Packet::Kind::move, dx, dy, dt};
    auto d = p.encode();
    std::memcpy(d.data(), magic, 4);
    d[4] = version;
    d[5] = kind;
    // Growing pads with 0xAB. Shrinking to 23 cuts off the last byte of the dt field at offset 20.
    d.resize(size, 0xAB);
    return d;
}

// Rows give the expected validity and, for valid rows, the decoded kind and dt. Kind byte 1 parses
// as move and 2 as scroll. dt is clamped into [1/120, 1/15]: 0.001 becomes 1/120, 0.5 becomes 1/15
// and 0.02 passes unchanged. A frame is rejected for version 2, kind 0 or 3, any length other than
// 24, a magic that differs only in letter case, or a NaN or infinite dx, dy or dt. All-zero motion
// is still valid.
TEST(WatchContract, PacketTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        std::vector<std::uint8_t> data;
        bool valid;
        Packet::Kind kind;
        float dt;
    };
    const Row rows[] = {
        {bytes(1, 1, 3, -2, 0.02f), true, Packet::Kind::move, 0.02f},
        {bytes(1, 2, 0, 9, 0.001f), true, Packet::Kind::scroll, float(1.0 / 120)},
        {bytes(1, 1, 0, 0, 0.5f), true, Packet::Kind::move, float(1.0 / 15)},
        {bytes(2, 1, 1, 1, 0.02f), false, {}, 0},
        {bytes(1, 0, 1, 1, 0.02f), false, {}, 0},
        {bytes(1, 3, 1, 1, 0.02f), false, {}, 0},
        {bytes(1, 1, 1, 1, 0.02f, 25), false, {}, 0},
        {bytes(1, 1, 1, 1, 0.02f, 23), false, {}, 0},
        {bytes(1, 1, 1, 1, 0.02f, 24, "TVTm"), false, {}, 0},
        {bytes(1, 1, nan, 1, 0.02f), false, {}, 0},
        {bytes(1, 1, 1, inf, 0.02f), false, {}, 0},
        {bytes(1, 1, 1, 1, nan), false, {}, 0},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto p = Packet::parse(rows[i].data);
        // ASSERT ends the test at the first row whose validity is wrong. So the kind and dt checks
        // below never run on a packet the table expected to be absent.
        ASSERT_EQ(p.has_value(), rows[i].valid) << "row " << i;
        if (!p) continue;
        EXPECT_EQ(p->kind, rows[i].kind);
        EXPECT_FLOAT_EQ(p->dt, rows[i].dt) << "row " << i;
    }
    // Little-endian single precision at offsets 12, 16, 20.
    const auto d = bytes(1, 1, 1.5f, -2.0f, 0.02f);
    // 1.5f is 0x3FC00000 and -2.0f is 0xC0000000, so in little-endian order their high bytes 0x3F
    // and 0xC0 come last in each four-byte field, at offsets 15 and 19.
    EXPECT_EQ(d[12 + 3], 0x3F);
    EXPECT_EQ(d[16 + 3], 0xC0);
}

// Parses JSON text into an object. Boost throws if the text is malformed or not an object, which
// fails the test instead of looking like a dropped event.
boost::json::object obj(const char* text) { return boost::json::parse(text).as_object(); }

// Each row is an incoming watch message and the event it must decode to; a row with no kind must
// be dropped. The defaulted fields are the decoder's fallbacks. A missing or non-string event
// gives state, and an unknown string gives unknown. active must be a JSON bool, so 1 reads as
// false. fingers must be an integral number: 2.0 gives 2, while 2.5 and "3" fall back to 1. A
// middle or missing button falls back to left.
TEST(WatchContract, EventTable) {
    using K = WatchEvent::Kind;
    struct Row {
        const char* json;
        std::optional<K> kind; // nothing: dropped
        double dx = 0, dt = 0;
        std::int64_t fingers = 1;
        bool active = false;
        const char* button = "left";
    };
    // For move and scroll, a missing or non-numeric dt defaults to 1/60 and 1/30 respectively. A
    // given dt is clamped into [1/120, 1/15], so 0.0001 gives 1/120 and 3 gives 1/15. A dx or dy
    // of 1e400 or -1e400, outside double range, drops the whole event.
    const Row rows[] = {
        {"{}", K::state},
        {R"({"event": 7})", K::state},
        {R"({"event": "dance"})", K::unknown},
        {R"({"event": "mode", "active": true})", K::mode, 0, 0, 1, true},
        {R"({"event": "mode", "active": 1})", K::mode, 0, 0, 1, false},
        {R"({"event": "contact", "active": true, "fingers": 2.0})", K::contact, 0, 0, 2, true},
        {R"({"event": "contact", "active": true, "fingers": 2.5})", K::contact, 0, 0, 1, true},
        {R"({"event": "contact", "fingers": "3"})", K::contact, 0, 0, 1, false},
        {R"({"event": "move", "dx": 4})", K::move, 4, 1.0 / 60},
        {R"({"event": "scroll", "dx": 1.5})", K::scroll, 1.5, 1.0 / 30},
        {R"({"event": "move", "dx": 1, "dt": 0.0001})", K::move, 1, 1.0 / 120},
        {R"({"event": "move", "dx": 1, "dt": 3})", K::move, 1, 1.0 / 15},
        {R"({"event": "move", "dx": 1, "dt": "soon"})", K::move, 1, 1.0 / 60},
        {R"({"event": "move", "dx": 1e400})", std::nullopt},
        {R"({"event": "scroll", "dy": -1e400})", std::nullopt},
        {R"({"event": "click", "button": "right"})", K::click, 0, 0, 1, false, "right"},
        {R"({"event": "click", "button": "middle"})", K::click},
        {R"({"event": "click"})", K::click},
    };
    for (const auto& r : rows) {
        // Labels every failure in this iteration with the row's JSON.
        SCOPED_TRACE(r.json);
        const auto e = WatchEvent::decode(obj(r.json));
        ASSERT_EQ(e.has_value(), r.kind.has_value());
        if (!e) continue;
        EXPECT_EQ(e->kind, *r.kind);
        EXPECT_DOUBLE_EQ(e->dx, r.dx);
        // dt is compared only for move and scroll, the kinds whose rows pin it.
        if (e->kind == K::move || e->kind == K::scroll) {
            EXPECT_DOUBLE_EQ(e->dt, r.dt);
        }
        EXPECT_EQ(e->fingers, r.fingers);
        EXPECT_EQ(e->active, r.active);
        EXPECT_EQ(e->button, r.button);
    }
}

// The gate decides whether a status, computer name and flag should be published. The first pair
// publishes, and an unchanged pair with a false flag is held. A true flag publishes even an
// unchanged pair. A new name or a new status publishes again and becomes the pair later calls are
// compared against, as the held RECONNECTING repeat shows.
TEST(WatchContract, Gate) {
    WatchBridgePublicationGate gate;
    EXPECT_TRUE(gate.shouldPublish("CONNECTED", "Mac", false));
    EXPECT_FALSE(gate.shouldPublish("CONNECTED", "Mac", false));
    EXPECT_TRUE(gate.shouldPublish("CONNECTED", "Mac", true));
    EXPECT_TRUE(gate.shouldPublish("CONNECTED", "Mac", true));
    EXPECT_TRUE(gate.shouldPublish("CONNECTED", "Studio", false));
    EXPECT_TRUE(gate.shouldPublish("RECONNECTING", "Studio", false));
    EXPECT_FALSE(gate.shouldPublish("RECONNECTING", "Studio", false));
}

// ---- the bridge ----

class BridgeFixture : public ::testing::Test {
protected:
    // Installs a main loop on a virtual clock before the bridge exists, because the bridge hops
    // from the session thread onto that loop. Main-loop time then moves only when the test
    // advances it.
    void SetUp() override {
        platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
        // Kept so relays can be shown to run on some other thread.
        mainThread = std::this_thread::get_id();
        // The trusted desktop and the active-desktop id are stored before create, so the state the
        // bridge publishes lists d1 as the active desktop.
        trusted.save({"d1", "Studio", "https://10.0.0.5:4180", "secret-token-1", std::string("ab:cd")});
        keychain.set("d1", "quor-vellan-active-desktop-id");
        session = std::make_shared<platform::WatchSession>();
        bridge = WatchTrackpadBridge::create(session, &keychain, &trusted);
        // Draining and settling lets the activation's hops run, so exactly one message exists
        // before any test acts.
        session->drain();
        settle();
        EXPECT_EQ(session->messagesToWatch().size(), 1u) << "activation publishes";
        // Calls reaching this client are written into log, which the relay test compares in order.
        client = std::make_shared<qvtest::RecordingSessionClient>(log, *platform::Url::parse("http://10.0.0.5:4177"),
                                                                   std::nullopt);
        bridge->setClient(client);
        // Activation published once already.
        base = session->messagesToWatch().size();
    }
    // Counts only messages sent after SetUp, so the activation publish never appears in a test's
    // expectations.
    std::size_t sent() const { return session->messagesToWatch().size() - base; }
    std::size_t base = 0;
    // Drops the bridge before the session it was created over.
    void TearDown() override {
        bridge.reset();
        session.reset();
    }
    // Lets session-thread hops to the main loop run.
    void settle() {
        // Drains the session's queued work, then fires main-loop tasks already due at the current
        // virtual time. Then it runs the loop with a 0.01 s limit and a predicate that never ends
        // it early, so hops posted by those tasks also run.
        session->drain();
        platform::MainLoop::main().advance(platform::Seconds(0));
        platform::MainLoop::main().runUntil([] { return false; }, platform::Seconds(0.01));
    }

    // Members are built in declaration order, and this order depends on it: keychain keeps a
    // pointer to secrets, and trusted is built on keychain.
    qvtest::CallLog log = qvtest::makeCallLog();
    platform::MemorySecretStore secrets;
    KeychainStore keychain{"test.watch", &secrets};
    TrustedDesktopStore trusted{"quor-vellan-trusted-desktops-v1", keychain};
    std::shared_ptr<platform::WatchSession> session;
    std::shared_ptr<WatchTrackpadBridge> bridge;
    std::shared_ptr<qvtest::RecordingSessionClient> client;
    std::thread::id mainThread;
};

// Whitespace around the name is trimmed before publishing. The serialized context must contain
// neither the token's value nor the word token. Each desktop entry has exactly three keys, and the
// stored https URL is published as saved, not rebuilt from the client's http address.
TEST_F(BridgeFixture, PublishedStateCarriesNoTokenAndKeepsTheStoredUrl) {
    bridge->updateConnection("CONNECTED", std::string("  Studio  "), true);
    const auto context = session->applicationContext();
    ASSERT_TRUE(context);
    const auto text = boost::json::serialize(*context);
    EXPECT_EQ(text.find("secret-token-1"), std::string::npos);
    EXPECT_EQ(text.find("token"), std::string::npos);
    EXPECT_EQ(context->at("type"), "tolvaren.trackpad.state");
    EXPECT_EQ(context->at("connected"), true);
    EXPECT_EQ(context->at("computerName"), "Studio");
    EXPECT_EQ(context->at("activeDesktopId"), "d1");
    const auto& d = context->at("desktops").as_array().at(0).as_object();
    EXPECT_EQ(d.size(), 3u);
    EXPECT_EQ(d.at("url"), "https://10.0.0.5:4180") << "no downgrade to plain http";
    EXPECT_EQ(sent(), 1u) << "reachable: also sent as a message";
}

// A whitespace-only or absent name keeps the last real one. Both later CONNECTED calls therefore
// match the published pair, and the gate holds them. Only the status change to RECONNECTING adds a
// message.
TEST_F(BridgeFixture, BlankNamesKeepThePreviousOneAndTheGateHoldsRepeats) {
    bridge->updateConnection("CONNECTED", std::string("Studio"), true);
    bridge->updateConnection("CONNECTED", std::string(" \n\t"), false);
    EXPECT_EQ(bridge->computerName(), "Studio");
    bridge->updateConnection("CONNECTED", std::nullopt, false);
    EXPECT_EQ(sent(), 1u);
    bridge->updateConnection("RECONNECTING", std::nullopt, false);
    EXPECT_EQ(sent(), 2u);
    // A change of the trusted list republishes at once.
    trusted.save({"d2", "Attic", "http://10.0.0.9:4177", "secret-2", std::nullopt});
    // The save alone triggers the third message, with no settle, and the new context lists both
    // desktops.
    EXPECT_EQ(sent(), 3u);
    EXPECT_EQ(session->applicationContext()->at("desktops").as_array().size(), 2u);
}

TEST_F(BridgeFixture, EventsRelayOnlyWhileConnected) {
    // While RECONNECTING, a decoded move is dropped even after settling.
    bridge->updateConnection("RECONNECTING", std::nullopt, true);
    session->watchSendMessage(obj(R"({"event": "move", "dx": 3})"));
    settle();
    EXPECT_TRUE(client->moves.empty());
    bridge->updateConnection("CONNECTED", std::nullopt, false);
    // Six events go in but five calls come out, in send order. The 1e400 move fails to decode and
    // never reaches the client.
    for (const char* e : {R"({"event": "mode", "active": true})", R"({"event": "contact", "active": true, "fingers": 2})",
                          R"({"event": "move", "dx": 3, "dy": 1})", R"({"event": "scroll", "dy": 2})",
                          R"({"event": "click", "button": "right"})", R"({"event": "move", "dx": 1e400})"})
        session->watchSendMessage(obj(e));
    settle();
    EXPECT_EQ(*log, (std::vector<std::string>{"client.trackpadMode(true)", "client.trackpadContact", "client.trackpadMove",
                                              "client.trackpadScroll", "client.trackpadClick"}));
    EXPECT_TRUE(bridge->trackpadActive());
    // A missing dt takes the per-kind default: 1/60 for move and 1/30 for scroll.
    EXPECT_NEAR(client->moves[0].dt, 1.0 / 60, 1e-12);
    EXPECT_NEAR(client->scrolls[0].dt, 1.0 / 30, 1e-12);
    // Index 1 of the recorded contact holds the finger count that was sent, 2.
    EXPECT_EQ(client->contacts[0][1], 2);
}

// The reply handler runs without settle, so the future completes off the main loop. The 5 s bound
// turns a missing reply into a failure instead of a hang. The reply reports the status as it was,
// and the mode change lands only once settle runs the main-loop hop.
TEST_F(BridgeFixture, AReplyCarriesTheStateFromBeforeTheEvent) {
    bridge->updateConnection("CONNECTED", std::string("Studio"), true);
    std::promise<boost::json::object> replied;
    session->watchSendMessage(obj(R"({"event": "mode", "active": true})"),
                              [&](boost::json::object o) { replied.set_value(std::move(o)); });
    auto reply = replied.get_future();
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(bridge->trackpadActive()) << "handled on the main loop afterwards";
    EXPECT_EQ(reply.get().at("status"), "CONNECTED");
    settle();
    EXPECT_TRUE(bridge->trackpadActive());
}

// Records the relay's thread and whether the bridge's lock was free during the call.
class ProbingClient final : public SessionClient {
public:
    // Held weakly, so this client never owns the bridge it probes.
    std::weak_ptr<WatchTrackpadBridge> bridge;
    std::vector<std::thread::id> threads;
    std::vector<bool> lockFree;
    std::vector<double> dts;
    void trackpadMove(double, double, double dt) override { probe(dt); }
    void trackpadScroll(double, double, double dt, std::optional<bool> natural) override {
        // Scrolls arriving as packets carry no natural-scrolling choice.
        EXPECT_FALSE(natural.has_value());
        probe(dt);
    }
    // Records the calling thread and dt, then asks for connectionStatus from a new thread while
    // the relay is still inside this method. The result counts as lock-free only if that answer
    // returns within 2 s.
    void probe(double dt) {
        threads.push_back(std::this_thread::get_id());
        dts.push_back(dt);
        auto b = bridge.lock();
        auto f = std::async(std::launch::async, [b] { return b->connectionStatus(); });
        lockFree.push_back(f.wait_for(std::chrono::seconds(2)) == std::future_status::ready);
    }
    // Unused by the relay.
    void setDelegate(std::weak_ptr<CompanionClientDelegate>) override {}
    // These return by reference, so the URL and the empty optional live in members rather than
    // temporaries.
    const platform::Url& serverUrl() const override { return url_; }
    const std::optional<std::string>& token() const override { return none_; }
    const std::optional<std::string>& certificateSha256() const override { return none_; }
    void update(platform::Url, std::optional<std::string>, std::optional<std::string>) override {}
    void connect() override {}
    void ensureConnected(bool) override {}
    void disconnect() override {}
    bool isCableConnected() const override { return false; }
    bool isWebSocketUp() const override { return true; }
    void refreshCableLink() override {}
    void setConnectionsHeld(bool) override {}
    bool connectionsHeld() const override { return false; }
    bool sendMediaPacket(const MediaPacket&) override { return true; }
    void send(const boost::json::object&) override {}
    void loadArtwork(const std::string&, ArtworkCompletion) override {}
    bool clipboardSharingEnabled() const override { return false; }
    void setClipboardSharingEnabled(bool) override {}
    void syncClipboard(std::string_view) override {}
    void pairEffortlessly(std::optional<std::vector<platform::Url>>, std::optional<std::string>, std::string,
                          std::function<void(PairingResult)>) override {}
    void probeAccess(const platform::Url&, const std::optional<std::string>&, std::function<void(bool)>) override {}
    void trackpadContact(bool, std::int64_t, double, double) override {}
    void trackpadClick(const std::string&) override {}
    void trackpadButton(const std::string&, bool) override {}
    void trackpadSystemGesture(const std::string&) override {}
    void trackpadMode(bool) override {}
    void keyboardKey(const std::string&, const std::vector<std::string>&) override {}
    void keyboardKeyEvent(const std::string&, bool, bool) override {}
    void keyboardText(std::string_view) override {}
    void resetKeyboard() override {}
    void gamepadMode(bool) override {}
    void gamepadState(const std::vector<std::string>&, double, double, double, double, double, double) override {}
    void sendCameraStatus(bool, const std::string&, const std::optional<boost::json::object>&) override {}
    void requestCameraAudio(bool, bool) override {}
    void sendCameraAudioStatus(std::uint32_t, bool, bool, const std::optional<std::string>&) override {}
    void sendTouchInput(const std::string&, const std::vector<NormalizedTouchPoint>&, std::optional<double>,
                        std::optional<double>, const std::optional<std::string>&, std::uint64_t) override {}
    bool sendDisplayControl(const std::string&, const std::optional<NativeDisplayDescriptor>&) override { return true; }
    void sendMediaControl(const std::string&) override {}
    void selectDeckPage(const std::string&) override {}
    void invokeButton(const std::string&) override {}

private:
    platform::Url url_ = *platform::Url::parse("http://127.0.0.1:4177");
    std::optional<std::string> none_;
};

// Runs in three phases. A packet sent before CONNECTED is dropped. Once connected, a move and a
// scroll are relayed and a version-2 frame is rejected, giving exactly two probe records. After
// the client is cleared, nothing is relayed. Each phase drains the session and then the bridge's
// motion queue before asserting.
TEST_F(BridgeFixture, MotionIsRelayedOffTheMainThreadAndNeverUnderTheLock) {
    auto probing = std::make_shared<ProbingClient>();
    probing->bridge = bridge;
    bridge->setClient(probing);
    session->watchSendMessageData(Packet{Packet::Kind::move, 2, 1, 0.001f}.encode());
    session->drain();
    bridge->drainMotionQueue();
    EXPECT_TRUE(probing->threads.empty()) << "not connected: dropped";
    bridge->updateConnection("CONNECTED", std::nullopt, false);
    session->watchSendMessageData(Packet{Packet::Kind::move, 2, 1, 0.001f}.encode());
    session->watchSendMessageData(Packet{Packet::Kind::scroll, 0, 5, 0.02f}.encode());
    session->watchSendMessageData(bytes(2, 1, 1, 1, 0.02f));
    session->drain();
    bridge->drainMotionQueue();
    ASSERT_EQ(probing->threads.size(), 2u);
    // Every relay ran on a thread other than the one SetUp recorded.
    for (auto id : probing->threads) EXPECT_NE(id, mainThread);
    EXPECT_EQ(probing->lockFree, (std::vector<bool>{true, true}));
    // The 0.001 s dt arrives clamped to 1/120. The loose tolerance allows for dt travelling as a
    // float.
    EXPECT_NEAR(probing->dts[0], 1.0 / 120, 1e-7);
    // The controller gone (no client): dropped.
    bridge->setClient({});
    probing->threads.clear();
    session->watchSendMessageData(Packet{Packet::Kind::move, 2, 1, 0.02f}.encode());
    session->drain();
    bridge->drainMotionQueue();
    EXPECT_TRUE(probing->threads.empty());
}

} // namespace
} // namespace quorvellan
