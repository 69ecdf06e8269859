/*
 * Checks the exact output of each outbound call and the road it takes: a trackpad datagram, JSON
 * over the WebSocket, both, JSON over the cable, the pending queue, or nothing. Outbound connects
 * to a TestDesktop in SetUp, while OutboundNoLink points at an unreachable port, so its sends are
 * queued or refused. decodeDatagram reads the datagram's fixed little-endian layout, and withSeq
 * puts the client's trackpad counter into the expected JSON, because sequence numbers are only
 * known after a call. settle pumps real sockets so acknowledgements can come back, while
 * loop.advance ages the lane's health on the virtual clock.
 */
#include "Quorvellan/session/CompanionClient.hpp"

#include "tests/session/client/ClientFixture.hpp"
#include "tests/support/desktop/TestDesktop.hpp"

#include <cstring>

using namespace std::chrono_literals;
using qvtest::parsed;

namespace {

// The decoded fields of one datagram; rows leave seq at 0 and the test fills it in from the
// client's counter before comparing.
struct Datagram {
    int kind, fingers, button;
    float dx, dy;
    std::uint64_t seq;
    bool operator==(const Datagram&) const = default;
};

// "QVT2" token-lane datagram, little-endian: magic, version, kind, seq u64, dx f32, dy f32, fingers,
// button, token length, token.
Datagram decodeDatagram(const std::string& d) {
    // Zero-initialised, so fields not read here compare as 0.
    Datagram out{};
    EXPECT_GE(d.size(), 25u);
    EXPECT_EQ(d.substr(0, 4), "QVT2");
    // Byte 4, the version, is skipped. Offsets: kind 5, seq 6 to 13, dx 14 to 17, dy 18 to 21,
    // fingers 22, button 23, token length 24, which gives the 25-byte minimum.
    out.kind = std::uint8_t(d[5]);
    std::memcpy(&out.seq, d.data() + 6, 8);
    std::memcpy(&out.dx, d.data() + 14, 4);
    std::memcpy(&out.dy, d.data() + 18, 4);
    out.fingers = std::uint8_t(d[22]);
    out.button = std::uint8_t(d[23]);
    return out;
}

// Replaces only the first "$SEQ"; JSON without the marker comes back unchanged.
std::string withSeq(std::string json, std::uint64_t seq) {
    if (auto at = json.find("$SEQ"); at != std::string::npos) json.replace(at, 4, std::to_string(seq));
    return json;
}

struct Outbound : qvtest::ClientFixture {
    qvtest::TestDesktop desktop;
    void SetUp() override {
        desktop.setAcceptedToken("tok");
        desktop.setSnapshotOnHello(qvtest::kSnapshot);
        desktop.start();
        client = makeClient(desktop.baseUrl(), "tok");
        client->connect();
        ASSERT_TRUE(until([&] { return !delegate->states.empty(); }));
    }
    // Real time for acknowledgements to come back (the virtual clock stands still meanwhile).
    void settle(double seconds = 0.05) {
        loop.runUntil([] { return false; }, platform::Seconds(seconds));
    }
};

TEST_F(Outbound, EveryMessageHasItsExactJsonAndRoad) {
    // Warm the lane: the first datagram goes unacknowledged, so it also travels as JSON.
    client->trackpadMove(0, 0, 0);
    // Two texts: the hello and the JSON copy of the unacknowledged first datagram.
    ASSERT_TRUE(until([&] { return desktop.datagrams().size() == 1 && desktop.receivedTexts().size() == 2; }));
    // Gives the desktop's acknowledgement time to arrive, so the lane counts as healthy for the
    // rows below.
    settle();

    enum class Road { datagram, datagramAndJson, json, nothing };
    struct Row {
        const char* name;
        std::function<void(quorvellan::CompanionClient&)> act;
        Road road;
        std::string json;           // "$SEQ" stands for the trackpad sequence after the call
        std::optional<Datagram> dg = std::nullopt; // seq filled in from the counter
    };
    boost::json::object capture{{"fps", 30}};
    // Datagram fields are {kind, fingers, button, dx, dy, seq}. Worked cases: a contact of 300
    // fingers is clamped to 255, natural scrolling set to false puts 2 in button, and "space_left"
    // becomes kind 7 with fingers 4 and dx -1. Gamepad buttons are sorted ("x","a" goes out as
    // "a","x") and use their own seq, and the touch JSON carries only id, x, y and pressure from
    // the touch given.
    const Row rows[] = {
        {"move", [](auto& c) { c.trackpadMove(3, -4, 0.016); }, Road::datagram, "", Datagram{2, 1, 0, 3, -4, 0}},
        {"scroll", [](auto& c) { c.trackpadScroll(1, 2, 0.5, std::nullopt); }, Road::datagram, "", Datagram{3, 2, 0, 1, 2, 0}},
        {"scroll natural false", [](auto& c) { c.trackpadScroll(1, 2, 0.5, false); }, Road::datagram, "",
         Datagram{3, 2, 2, 1, 2, 0}},
        {"contact ends", [](auto& c) { c.trackpadContact(false, 3, 5, 6); }, Road::datagram, "", Datagram{1, 0, 0, 5, 6, 0}},
        {"contact of 300", [](auto& c) { c.trackpadContact(true, 300, 0, 0); }, Road::datagram, "", Datagram{1, 255, 0, 0, 0, 0}},
        {"click right", [](auto& c) { c.trackpadClick("right"); }, Road::datagram, "", Datagram{4, 0, 2, 0, 0, 0}},
        {"button down", [](auto& c) { c.trackpadButton("left", true); }, Road::datagram, "", Datagram{6, 1, 1, 0, 0, 0}},
        {"system gesture", [](auto& c) { c.trackpadSystemGesture("space_left"); }, Road::datagramAndJson,
         R"({"type":"trackpad.event","event":"system_gesture","gesture":"space_left","seq":$SEQ})", Datagram{7, 4, 0, -1, 0, 0}},
        {"unknown gesture", [](auto& c) { c.trackpadSystemGesture("spin"); }, Road::nothing, "", std::nullopt},
        {"mode", [](auto& c) { c.trackpadMode(true); }, Road::datagramAndJson, R"({"type":"trackpad.mode","active":true})",
         Datagram{5, 1, 0, 0, 0, 0}},
        {"key", [](auto& c) { c.keyboardKey("a", {}); }, Road::json, R"({"type":"keyboard.event","event":"key","key":"a"})"},
        {"key with modifiers", [](auto& c) { c.keyboardKey("c", {"meta", "shift"}); }, Road::json,
         R"({"type":"keyboard.event","event":"key","key":"c","modifiers":["meta","shift"]})"},
        {"key down", [](auto& c) { c.keyboardKeyEvent("a", true, false); }, Road::json,
         R"({"type":"keyboard.event","event":"key_down","key":"a"})"},
        {"key repeat up", [](auto& c) { c.keyboardKeyEvent("a", false, true); }, Road::json,
         R"({"type":"keyboard.event","event":"key_up","key":"a","repeat":true})"},
        {"text", [](auto& c) { c.keyboardText("hé"); }, Road::json, R"({"type":"keyboard.event","event":"text","text":"hé"})"},
        {"reset", [](auto& c) { c.resetKeyboard(); }, Road::json, R"({"type":"keyboard.event","event":"reset"})"},
        {"gamepad mode", [](auto& c) { c.gamepadMode(true); }, Road::json, R"({"type":"gamepad.mode","active":true})"},
        {"gamepad state (token lane carries none)", [](auto& c) { c.gamepadState({"x", "a"}, 0.5, -1, 0, 0, 0, 1); },
         Road::json,
         R"({"type":"gamepad.state","seq":1,"buttons":["a","x"],"leftX":0.5,"leftY":-1,"rightX":0,"rightY":0,"leftTrigger":0,"rightTrigger":1})"},
        {"camera status", [&](auto& c) { c.sendCameraStatus(true, "front", capture); }, Road::json,
         R"({"type":"camera.status","active":true,"cameraPosition":"front","capture":{"fps":30}})"},
        {"camera status closed", [](auto& c) { c.sendCameraStatus(false, "back", std::nullopt); }, Road::json,
         R"({"type":"camera.status","active":false,"cameraPosition":"back"})"},
        {"camera audio request", [](auto& c) { c.requestCameraAudio(true, false); }, Road::json,
         R"({"type":"camera.audio.request","microphone":true,"speaker":false})"},
        {"camera audio status", [](auto& c) { c.sendCameraAudioStatus(7, true, true, "busy"); }, Road::json,
         R"({"type":"camera.audio.status","sessionId":7,"microphone":true,"speaker":true,"error":"busy"})"},
        {"touch", [](auto& c) { c.sendTouchInput("down", {{0, 0.5, 0.25, std::nullopt, 1.0, 2.0}}, std::nullopt, 1.5, std::nullopt, 123); },
         Road::json,
         R"({"type":"touch.input","action":"down","touches":[{"id":0,"x":0.5,"y":0.25,"pressure":1}],"scrollDeltaY":1.5,"timestampUs":123})"},
        {"media control", [](auto& c) { c.sendMediaControl("play_pause"); }, Road::json,
         R"({"type":"media.control","command":"play_pause"})"},
        {"deck page", [](auto& c) { c.selectDeckPage("p2"); }, Road::json, R"({"type":"deck.page.select","pageId":"p2"})"},
        {"button", [](auto& c) { c.invokeButton("b1"); }, Road::json, R"({"type":"button.invoke","buttonId":"b1"})"},
        {"display control needs the cable", [](auto& c) { EXPECT_FALSE(c.sendDisplayControl("stop", std::nullopt)); },
         Road::nothing, ""},
    };
    // Rows share one connection and run in order, so each row counts from the totals left by the
    // one before.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto datagramsBefore = desktop.datagrams().size();
        const auto textsBefore = desktop.receivedTexts().size();
        row.act(*client);
        // The flags add as 0 or 1 to the expected counts.
        const bool wantsDatagram = row.road == Road::datagram || row.road == Road::datagramAndJson;
        const bool wantsJson = row.road == Road::json || row.road == Road::datagramAndJson;
        // Waits for at least the expected traffic; settle and the exact counts that follow then
        // catch anything extra.
        ASSERT_TRUE(until([&] {
            return desktop.datagrams().size() >= datagramsBefore + wantsDatagram &&
                   desktop.receivedTexts().size() >= textsBefore + wantsJson;
        }));
        settle();
        ASSERT_EQ(desktop.datagrams().size(), datagramsBefore + wantsDatagram);
        ASSERT_EQ(desktop.receivedTexts().size(), textsBefore + wantsJson);
        if (wantsJson) {
            // The marker is replaced with the counter read after the call, the same number the
            // datagram carries.
            EXPECT_EQ(parsed(desktop.receivedTexts().back()), parsed(withSeq(row.json, client->trackpadSequence())));
        }
        if (row.dg) {
            Datagram expected = *row.dg;
            expected.seq = client->trackpadSequence();
            EXPECT_EQ(decodeDatagram(desktop.datagrams().back()), expected);
        }
        // While the WebSocket is up nothing is queued, whatever the road.
        EXPECT_TRUE(client->pendingMessages().empty());
    }

    // No acknowledgement for 2.6 s: the lane is unhealthy and the JSON copy follows, same "seq".
    desktop.setAcknowledgeDatagrams(false);
    // 2.6 s of virtual time passes with no acknowledgement, so the next move counts the lane as
    // unhealthy.
    loop.advance(2600ms);
    const auto textsBefore = desktop.receivedTexts().size();
    client->trackpadMove(1, 1, 0.016);
    ASSERT_TRUE(until([&] { return desktop.receivedTexts().size() == textsBefore + 1; }));
    const auto seq = client->trackpadSequence();
    EXPECT_EQ(parsed(desktop.receivedTexts().back()),
              parsed(withSeq(R"({"type":"trackpad.event","event":"move","dx":1,"dy":1,"dt":0.016,"seq":$SEQ})", seq)));
    // The datagram is still sent, with the same seq as its JSON copy.
    ASSERT_TRUE(until([&] { return decodeDatagram(desktop.datagrams().back()).seq == seq; }));
}

TEST_F(Outbound, WithTheCableEverythingIsCableJsonAndNoDatagram) {
    ASSERT_TRUE(desktop.cableConnect(cablePort()));
    // The cable hello is the first cable text.
    ASSERT_TRUE(until([&] { return desktop.cableReceivedTexts().size() == 1 && client->isCableConnected(); }));
    const auto datagrams = desktop.datagrams().size();
    client->trackpadMove(1, 2, 0.1);
    client->trackpadSystemGesture("space_right");
    client->trackpadMode(false);
    client->gamepadState({"a"}, 0, 0, 0, 0, 0, 0);   // reliable: queued road
    client->gamepadState({"a"}, 0.3, 0, 0, 0, 0, 0); // not reliable: direct
    quorvellan::NativeDisplayDescriptor d(1170, 2532, 3, 120, std::nullopt, std::nullopt, "landscape", std::nullopt);
    EXPECT_TRUE(client->sendDisplayControl("start", d));
    // Seven texts: the hello plus six sends; texts[4] is the first gamepad state, the one at rest.
    ASSERT_TRUE(until([&] { return desktop.cableReceivedTexts().size() == 7; }));
    auto texts = desktop.cableReceivedTexts();
    EXPECT_EQ(parsed(texts[1]).at("event").as_string(), "move");
    EXPECT_EQ(parsed(texts[2]).at("gesture").as_string(), "space_right");
    EXPECT_EQ(parsed(texts[3]), parsed(R"({"type":"trackpad.mode","active":false})"));
    EXPECT_EQ(parsed(texts[5]).at("leftX").as_double(), 0.3);
    // Landscape swaps the 1170x2532 pixels to width 2532 and height 1170, and the logical size
    // divides by the scale factor 3: 2532/3 = 844 and 1170/3 = 390.
    EXPECT_EQ(parsed(texts[6]),
              parsed(R"({"type":"display.control","action":"start","width":2532,"height":1170,"scaleFactor":3,"framerate":120,"logicalWidth":844,"logicalHeight":390,"orientation":"landscape"})"));
    settle();
    // No datagram while the cable carries the traffic.
    EXPECT_EQ(desktop.datagrams().size(), datagrams);
    EXPECT_EQ(desktop.receivedTexts().size(), 1u) << "the hello and nothing else over the WebSocket";
}

struct OutboundNoLink : qvtest::ClientFixture {};

// With no link, a gamepad state is queued only when its buttons change or the sticks come back to
// rest; moving sticks rely on datagrams.
TEST_F(OutboundNoLink, GamepadPolicyQueuesOnlyChangesAndReturnsToRest) {
    client = makeClient("http://127.0.0.1:1", "tok");
    struct Step {
        std::vector<std::string> buttons;
        double leftX;
        bool queued;
    } steps[] = {
        {{"a"}, 0, true},        // pressed: changed
        {{"a"}, 0.4, false},     // stick moves, same buttons: relies on the (absent) datagram
        {{"a"}, 0.8, false},
        {{"a"}, 0.00005, true},  // back at rest
        {{"a"}, 0, false},       // still at rest
        {{}, 0, true},           // released
    };
    for (const auto& s : steps) {
        const auto before = client->pendingMessages().size();
        client->gamepadState(s.buttons, s.leftX, 0, 0, 0, 0, 0);
        EXPECT_EQ(client->pendingMessages().size(), before + (s.queued ? 1 : 0)) << s.leftX;
    }
    client->gamepadState({"b"}, 0, 0, 0, 0, 0, 0);
    client->gamepadMode(true);
    client->gamepadMode(false);
    const auto before = client->pendingMessages().size();
    client->gamepadState({"b"}, 0, 0, 0, 0, 0, 0); // the mode switch forgot the last state
    EXPECT_EQ(client->pendingMessages().size(), before + 1);
    // The seq counts every gamepadState call, queued or not, and not the mode calls: six steps
    // plus the two "b" states gives 8.
    EXPECT_EQ(parsed(client->pendingMessages().back()).at("seq").as_int64(), 8);
}

// Queued text is cut into pieces of at most 64 characters, never splitting a character given as
// several bytes; empty text queues nothing.
TEST_F(OutboundNoLink, KeyboardTextIsCutIntoWholeCharacters) {
    client = makeClient("http://127.0.0.1:1", "tok");
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // one character
    std::string text(63, 'x');
    text += family + std::string(66, 'y');
    client->keyboardText(text);
    client->keyboardText("");
    ASSERT_EQ(client->pendingMessages().size(), 3u);
    // 63 'x' plus the one multi-byte character make the first 64-character piece, so the 66 'y' go
    // 64 then 2.
    EXPECT_EQ(parsed(client->pendingMessages()[0]).at("text").as_string(), std::string(63, 'x') + family);
    EXPECT_EQ(parsed(client->pendingMessages()[1]).at("text").as_string(), std::string(64, 'y'));
    EXPECT_EQ(parsed(client->pendingMessages()[2]).at("text").as_string(), "yy");
}

TEST_F(OutboundNoLink, MediaFramesAreRefusedNeverQueuedFromAnyThread) {
    client = makeClient("http://127.0.0.1:1", "tok");
    quorvellan::MediaPacket p(quorvellan::MediaPacketHeader(quorvellan::MediaChannel::cameraVideo,
                                                             quorvellan::MediaPacketType::keyframe,
                                                             quorvellan::MediaFlags::none(), 0, 1, 1),
                              {1, 2, 3});
    EXPECT_FALSE(client->sendMediaPacket(p));
    bool fromWorker = true;
    std::atomic<bool> done = false;
    // Refused from a worker thread while the main thread pumps the loop, as it also is from main.
    std::thread worker([&] {
        fromWorker = client->sendMediaPacket(p);
        done = true;
    });
    ASSERT_TRUE(until([&] { return done.load(); }));
    worker.join();
    EXPECT_FALSE(fromWorker);
    EXPECT_TRUE(client->pendingMessages().empty());
    EXPECT_TRUE(delegate->events.empty());

    // Closing: a worker gets its refusal without waiting for a main thread that will not come.
    loop.beginClosing();
    // Joined without pumping the loop, which shows the call returns without a main turn.
    std::thread late([&] { fromWorker = client->sendMediaPacket(p); });
    late.join();
    EXPECT_FALSE(fromWorker);
}

// The media sender never waits for main, so a frame dropped there (here: no link to send on) is
// told on the channel's next send, which the video encoder takes as its cue for a keyframe.
TEST_F(OutboundNoLink, AMediaPacketDroppedOnMainIsToldOnItsChannelsNextSend) {
    using quorvellan::MediaChannel;
    client = makeClient("http://127.0.0.1:1", "tok");
    // The sender is used only from worker threads below; each send hands its packet to main, where
    // it can be dropped.
    auto sender = client->mediaSender();
    ASSERT_TRUE(sender);
    auto packet = [](MediaChannel channel) {
        return quorvellan::MediaPacket(quorvellan::MediaPacketHeader(channel, quorvellan::MediaPacketType::data,
                                                                     quorvellan::MediaFlags::none(), 0, 1, 1),
                                       {1, 2, 3});
    };
    auto sendFromWorker = [&](MediaChannel channel) {
        bool answer = false;
        std::thread worker([&] { answer = sender->send(packet(channel), 200ms); });
        worker.join();
        return answer;
    };
    EXPECT_TRUE(sendFromWorker(MediaChannel::cameraVideo)) << "handed to main";
    // The camera packet is dropped on main here, and the loss is recorded against the camera
    // channel.
    loop.runPending(); // dropped there: nothing to send it on
    EXPECT_TRUE(sendFromWorker(MediaChannel::microphoneAudio)) << "another channel's loss is not its own";
    EXPECT_FALSE(sendFromWorker(MediaChannel::cameraVideo)) << "the loss is told";
    EXPECT_TRUE(sendFromWorker(MediaChannel::cameraVideo)) << "once";
    loop.runPending();
    // The microphone packet from the earlier send was dropped at the previous runPending, so the
    // microphone's next send reports it.
    EXPECT_FALSE(sendFromWorker(MediaChannel::microphoneAudio)) << "its own loss";
    EXPECT_TRUE(client->pendingMessages().empty());

    // The two video packets after the told one were dropped on main too; then the cable connects.
    // The next video send goes by the cable, and it is the one that tells.
    loop.runPending(); // the microphone's last packet is dropped before the cable is there
    qvtest::TestDesktop desktop;
    desktop.start();
    ASSERT_TRUE(desktop.cableConnect(cablePort()));
    ASSERT_TRUE(until([&] { return client->isCableConnected(); }));
    // The cable is live now, but the video drop recorded before it is still reported on this send.
    EXPECT_FALSE(sendFromWorker(MediaChannel::cameraVideo)) << "the loss is told on the cable's send";
    EXPECT_TRUE(sendFromWorker(MediaChannel::cameraVideo)) << "once";
    ASSERT_TRUE(until([&] { return desktop.cableReceivedMedia().size() == 2; })) << "both went by the cable";
}

// 4 threads × 50 iterations × 2 calls give 400 trackpad events, each hopped to main before it
// takes a sequence number.
TEST_F(OutboundNoLink, WatchRelayedMovesHopToMainAndTakeUniqueNumbers) {
    client = makeClient("http://127.0.0.1:1", "tok");
    std::vector<std::thread> watch;
    for (int t = 0; t < 4; ++t)
        watch.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                client->trackpadMove(1, 1, 0.01);
                client->trackpadScroll(0, 1, 0.01, std::nullopt);
            }
        });
    for (auto& t : watch) t.join();
    // No sequence number is taken until main runs the hopped calls.
    EXPECT_EQ(client->trackpadSequence(), 0u) << "nothing touched off the main thread";
    loop.runPending();
    EXPECT_EQ(client->trackpadSequence(), 400u);
    std::set<std::int64_t> seqs;
    for (const auto& m : client->pendingMessages()) seqs.insert(parsed(m).at("seq").as_int64());
    // A set as large as the queue means no sequence number was repeated.
    EXPECT_EQ(seqs.size(), client->pendingMessages().size());
}

} // namespace
