// The input relay alone on a virtual clock: what a frame sends, the heartbeat, what is dropped, and
// that switching desktops (flush, reset, new client) leaves the new one none of the old motion.
#include "tests/support/app/AppFakes.hpp"

#include "Quorvellan/app/TrackpadRelay.hpp"

#include "platform/loop/MainLoop.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using qvtest::RecordingSessionClient;
using quorvellan::TrackpadRelay;

// Each test gets a fresh virtual clock and a relay whose host callbacks read the fixture's fields
// at every call. A test can therefore change demo, surfaceUp, sharing or even client between
// calls, and the relay sees the new value on its next call.
class TrackpadRelayTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the relay is built, so any timer or display link the relay makes runs
        // on the virtual clock and only advance() moves time.
        platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
        TrackpadRelay::Host host;
        // Reads client at each call rather than capturing it once, which is what lets the
        // desktop-switch test put a new client under the same relay.
        host.client = [this] { return std::static_pointer_cast<quorvellan::SessionClient>(client); };
        host.isDemoMode = [this] { return demo; };
        host.feedingSurfaceUp = [this] { return surfaceUp; };
        host.naturalScrolling = [] { return false; };
        // With index 2 the last test expects a release velocity of {10, -5} to arrive as {14, -7},
        // a factor of 1.4.
        host.speedIndex = [] { return 2; };
        host.clipboardSharing = [this] { return sharing; };
        host.pasteboardText = [] { return std::optional<std::string>("copied"); };
        relay = std::make_shared<TrackpadRelay>(std::move(host));
    }
    void advance(double s) { platform::MainLoop::main().advance(platform::Seconds(s)); }
    // Counts exact matches in the shared log, so the text must match the recording fake's entry as
    // written, for example "client.trackpadMode(true)".
    std::size_t count(const std::string& entry) const { return std::count(log->begin(), log->end(), entry); }

    qvtest::CallLog log = qvtest::makeCallLog();
    // The client records into the same log the fixture counts, so everything the relay sends shows
    // up in count() and log.
    std::shared_ptr<RecordingSessionClient> client =
        std::make_shared<RecordingSessionClient>(log, *platform::Url::parse("http://10.0.0.5:4177"), "tok");
    bool demo = false, surfaceUp = true, sharing = false;
    std::shared_ptr<TrackpadRelay> relay;
};

TEST_F(TrackpadRelayTests, SmallMovementsGatherUntilTheyAreWorthSending) {
    // Nothing is pending and no mode message was marked, so this flush sends the
    // trackpadMode(true) heartbeat and nothing else.
    relay->flushTrackpadDeltas(); // first frame: the heartbeat only
    ASSERT_EQ(count("client.trackpadMode(true)"), 1u);
    relay->addMove({0.03, 0});
    advance(1.0 / 60);
    relay->flushTrackpadDeltas();
    // Worked: a lone 0.03 is kept pending; after the second move of (0.03, -0.01) the gathered
    // (0.06, -0.01) goes out as a single move.
    EXPECT_TRUE(client->moves.empty()) << "0.03 stays for the next frame";
    relay->addMove({0.03, -0.01});
    relay->addScroll({0, 2});
    advance(1.0 / 60);
    relay->flushTrackpadDeltas();
    ASSERT_EQ(client->moves.size(), 1u);
    EXPECT_NEAR(client->moves[0].dx, 0.06, 1e-9);
    EXPECT_NEAR(client->moves[0].dy, -0.01, 1e-9);
    // dt is the time since the previous flush, one frame of 1/60 s here.
    EXPECT_NEAR(client->moves[0].dt, 1.0 / 60, 1e-6);
    ASSERT_EQ(client->scrolls.size(), 1u);
    EXPECT_EQ(client->scrollNatural[0], false) << "the overlay's scrolling direction";
    // Sending empties the pending move, so the next frame starts again from zero.
    EXPECT_EQ(relay->pendingTrackpadMove(), platform::Point{});
    // A long pause between frames counts as at most 50 ms.
    relay->addMove({1, 1});
    advance(2.0);
    relay->flushTrackpadDeltas();
    // The two-second gap is clamped, so dt is 0.05 rather than 2.0.
    EXPECT_NEAR(client->moves.back().dt, 0.05, 1e-9);
}

TEST_F(TrackpadRelayTests, HeartbeatEverySevenHundredFiftyMillisecondsAfterTheModeMessage) {
    // Marking starts the heartbeat interval now, so the first flush does not send its own mode
    // message.
    relay->markTrackpadModeHeartbeat(); // the opening sent "trackpad.mode" itself
    for (int frame = 0; frame < 44; ++frame) { // 44 frames of 1/60 s: 0.733 s
        advance(1.0 / 60);
        relay->flushTrackpadDeltas();
    }
    EXPECT_EQ(count("client.trackpadMode(true)"), 0u);
    // 44/60 is about 0.733 s; adding 0.02 s gives about 0.753 s, just past 750 ms, so exactly one
    // heartbeat goes out on this flush.
    advance(0.02);
    relay->flushTrackpadDeltas();
    EXPECT_EQ(count("client.trackpadMode(true)"), 1u);
    relay->resetTrackpadRelay(); // forgets it: the next frame sends one again
    relay->flushTrackpadDeltas();
    EXPECT_EQ(count("client.trackpadMode(true)"), 2u);
}

TEST_F(TrackpadRelayTests, GatheredMotionIsDroppedInDemoOrWithoutAFeedingSurface) {
    struct Case {
        bool demo, surfaceUp;
    };
    // Two cases: demo on with the surface up, and demo off with no feeding surface. Either one
    // alone must drop the motion.
    for (const auto c : {Case{true, true}, Case{false, false}}) {
        demo = c.demo, surfaceUp = c.surfaceUp;
        // Cleared each round so the emptiness check covers only this case.
        log->clear();
        relay->addMove({4, 4});
        relay->addScroll({0, 3});
        relay->flushTrackpadDeltas();
        EXPECT_TRUE(log->empty()) << c.demo << c.surfaceUp;
        // Dropping also clears what was pending, so both pending getters read zero and nothing is
        // kept for later.
        EXPECT_EQ(relay->pendingTrackpadMove(), platform::Point{});
        EXPECT_EQ(relay->pendingTrackpadScroll(), platform::Point{});
        // Back on: the dropped motion does not come back.
        demo = false, surfaceUp = true;
        // Only moves and scrolls are checked after re-enabling; none arrive because the dropped
        // motion was discarded, not deferred.
        relay->flushTrackpadDeltas();
        EXPECT_TRUE(client->moves.empty());
        EXPECT_TRUE(client->scrolls.empty());
    }
}

// Every sending method, including the mode messages and resetKeyboard, leaves the log empty while
// demo is on.
TEST_F(TrackpadRelayTests, DemoModeSendsNoInputAtAll) {
    demo = true;
    relay->sendContact(true, 1, {});
    relay->sendClick("left");
    relay->sendDragButton(true);
    relay->sendTrackpadMode(true);
    relay->sendGamepadMode(true);
    relay->sendOneShotKey("system_space_left", {});
    relay->sendKeyChange("shift", true, false);
    relay->resetKeyboard();
    relay->sendText("x");
    relay->sendGamepadState({});
    EXPECT_TRUE(log->empty());
}

// While the display link runs, advancing the clock flushes by itself: the 3-point move goes out
// within 0.1 s with no explicit flush call.
TEST_F(TrackpadRelayTests, TheDisplayLinkFlushesEachFrameUntilStopped) {
    relay->startTrackpadDisplayLink();
    ASSERT_NE(relay->trackpadDisplayLink(), nullptr);
    relay->addMove({3, 0});
    advance(0.1);
    EXPECT_EQ(client->moves.size(), 1u);
    relay->addMove({3, 0});
    // The second move is still pending when the link stops; stopping resets the relay, so that
    // move is discarded rather than sent.
    relay->stopTrackpadDisplayLink();
    EXPECT_EQ(relay->trackpadDisplayLink(), nullptr);
    EXPECT_EQ(relay->pendingTrackpadMove(), platform::Point{}) << "stopping resets the relay";
    const auto sent = log->size();
    advance(1.0);
    // With no link, a full second of clock time adds no log entries.
    EXPECT_EQ(log->size(), sent);
}

TEST_F(TrackpadRelayTests, SwitchingDesktopsFlushesToTheOldOneAndLeavesTheNewOneNothing) {
    relay->startTrackpadDisplayLink();
    relay->addMove({7, -2});
    relay->addScroll({0, 5});
    // The switch: the old desktop gets what is pending, the relay rests, the new client takes over.
    relay->flushTrackpadDeltas();
    relay->resetTrackpadRelay();
    auto old = client;
    // Replacing the fixture field is enough, because host.client reads it at each call.
    client = std::make_shared<RecordingSessionClient>(log, *platform::Url::parse("http://10.0.0.6:4177"), "tok-2");
    relay->markTrackpadModeHeartbeat();
    // The display link is still running; the frames in this 0.1 s go to the new client and carry
    // none of the old motion.
    advance(0.1);
    ASSERT_EQ(old->moves.size(), 1u);
    EXPECT_EQ(old->moves[0].dx, 7);
    EXPECT_EQ(old->scrolls.size(), 1u);
    EXPECT_TRUE(client->moves.empty());
    EXPECT_TRUE(client->scrolls.empty());
}

// The same key sequence runs with sharing off and then on.
TEST_F(TrackpadRelayTests, PrimaryVSharesTheClipboardOnlyWhenTheUserAllowsIt) {
    for (bool allowed : {false, true}) {
        sharing = allowed;
        client->clipboardSyncs.clear();
        // "Primary" is reported as "primary" among the active modifiers, and the lowercase release
        // below clears it.
        relay->sendKeyChange("Primary", true, false);
        EXPECT_EQ(relay->activeRemoteKeyboardModifiers(), std::set<std::string>{"primary"});
        relay->sendKeyChange("v", true, false);
        relay->sendKeyChange("v", true, true); // a repeat pastes nothing more
        relay->sendKeyChange("v", false, false);
        relay->sendKeyChange("primary", false, false);
        EXPECT_TRUE(relay->activeRemoteKeyboardModifiers().empty());
        // With sharing on, only the first press of v while primary is held syncs the clipboard;
        // the repeat and the release add nothing. With sharing off there is no sync at all.
        EXPECT_EQ(client->clipboardSyncs.size(), allowed ? 1u : 0u);
    }
    // The contact's release velocity is scaled by the overlay's speed (index 2: 1.4).
    relay->sendContact(false, 2, {10, -5});
    // The recorded contact is four numbers: [1] is the 2 passed in, and [2] and [3] are the
    // velocity scaled by 1.4, so 10 becomes 14 and -5 becomes -7.
    ASSERT_EQ(client->contacts.back().size(), 4u);
    EXPECT_EQ(client->contacts.back()[1], 2);
    EXPECT_NEAR(client->contacts.back()[2], 14, 1e-9);
    EXPECT_NEAR(client->contacts.back()[3], -7, 1e-9);
}

} // namespace
