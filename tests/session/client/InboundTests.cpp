/*
 * Feeds raw inbound frames straight into handleInboundText and handleInboundData and checks which
 * delegate callbacks and client state follow. The table test makes a new delegate and client for
 * each row, so every row starts with token "tok", no state and clipboard sharing turned on. The
 * keepalive test uses a TestDesktop with a real WebSocket and a real cable, to see on which link
 * heartbeats are sent. The remaining tests point at an unreachable port and use only the inbound
 * calls and the main loop.
 */
#include "Quorvellan/session/CompanionClient.hpp"

#include "Quorvellan/links/TrackpadUdpClient.hpp"
#include "tests/session/client/ClientFixture.hpp"
#include "tests/support/desktop/TestDesktop.hpp"

using quorvellan::InboundLink;

namespace {

struct Inbound : qvtest::ClientFixture {};

// Fast-lane fields shared by the transport.ready rows; with an integer port these make
// trackpadUdp() secure, while a string port or a short key does not.
const std::string kLane =
    R"("sessionId":"AAAAAAAAAAAAAAAAAAAAAA==","key":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","noncePrefix":"AAAAAA==")";

// Each inbound message type appears in its valid form and with a field missing or of the wrong
// type, and each row lists exactly which events it must produce.
TEST_F(Inbound, EveryRowWithValidMissingAndWrongTypedKeys) {
    struct Row {
        std::string text;
        InboundLink link;
        std::vector<std::string> events;
        // Optional extra check on the client after the row's events are compared.
        std::function<void(quorvellan::CompanionClient&)> check = nullptr;
    };
    const auto ws = InboundLink::webSocket, cable = InboundLink::cable;
    // A wrongly typed field is treated like a missing one: "active":"true" reads as inactive and
    // "available":"yes" reads as unavailable. Pairing messages count only from the cable, a
    // gamepad status addressed to another token is ignored, a patch before any snapshot is
    // ignored, and a snapshot reports "CONNECTED" before "state".
    const Row rows[] = {
        {R"({"type":"device.revoked"})", ws, {"needsPairing"}, [](auto& c) { EXPECT_FALSE(c.token()); }},
        {R"({"type":"transport.ready","fastLane":{)" + kLane + R"(,"port":9}})", ws, {},
         [](auto& c) { EXPECT_TRUE(c.trackpadUdp().isSecure()); }},
        {R"({"type":"transport.ready","fastLane":{)" + kLane + R"(,"port":"9"}})", ws, {},
         [](auto& c) { EXPECT_FALSE(c.trackpadUdp().isSecure()); }},
        {R"({"type":"transport.ready","fastLane":{"sessionId":"AAAAAAAAAAAAAAAAAAAAAA==","key":"x","port":9}})", ws, {},
         [](auto& c) { EXPECT_FALSE(c.trackpadUdp().isSecure()); }},
        {R"({"type":"usb.paired","token":"new","desktopId":"d1","desktopName":"Desk"})", cable, {"pairUsb:new,d1,Desk"},
         [](auto& c) { EXPECT_EQ(c.token(), "new"); }},
        // Pairings are believed from the cable only.
        {R"({"type":"usb.paired","token":"new","desktopId":"d1","desktopName":"Desk"})", ws, {},
         [](auto& c) { EXPECT_EQ(c.token(), "tok"); }},
        {R"({"type":"usb.paired","token":"new","desktopId":"d1"})", cable, {}},
        {R"({"type":"usb.paired","token":7,"desktopId":"d1","desktopName":"Desk"})", cable, {}},
        {R"({"type":"usb.pairing_required"})", cable, {"status:USB PAIRING REQUIRED"}},
        {R"({"type":"usb.pairing_required"})", ws, {}},
        {R"({"type":"gamepad.status"})", ws, {"gamepad:0,-"}},
        {R"({"type":"gamepad.status","available":true,"message":"ok"})", ws, {"gamepad:1,ok"}},
        {R"({"type":"gamepad.status","available":"yes","message":3})", ws, {"gamepad:0,-"}},
        {R"({"type":"gamepad.status","targetToken":"tok","available":true})", ws, {"gamepad:1,-"}},
        {R"({"type":"gamepad.status","targetToken":"other","available":true})", ws, {}},
        {R"({"type":"clipboard.update","id":"ABCDEFGH","text":"hi"})", ws, {"clipboard:hi,ABCDEFGH"}},
        {R"({"type":"clipboard.update","id":"ABCDEFGH"})", ws, {}},
        {R"({"type":"clipboard.update","id":12345678,"text":"hi"})", ws, {}},
        {R"({"type":"asset.response","data":"AAAA"})", ws, {}},
        {R"({"type":"display.status","active":true})", ws, {"display:1"}},
        {R"({"type":"display.status","active":"true"})", ws, {"display:0"}},
        {R"({"type":"camera.status","active":true})", ws, {"camera:camera.status"}},
        {R"({"type":"camera.control","command":"start"})", cable, {"camera:camera.control"}},
        {R"({"type":"state.patch","patch":{"activeProfileId":"x"}})", ws, {}, [](auto& c) { EXPECT_FALSE(c.state()); }},
        {qvtest::kSnapshot, ws, {"status:CONNECTED", "state"}},
        {R"({"type":"state.snapshot"})", ws, {}},
        {R"({"type":"state.snapshot","state":{"profiles":3}})", ws, {}},
        {R"({"type":"unknown.thing"})", ws, {}},
        {R"({"type":5})", ws, {}},
        {R"(not json)", ws, {}},
        {R"([1,2])", ws, {}},
    };
    // Written before any client is made, so each row's client reads clipboard sharing as on and
    // the valid clipboard row expects a delivery.
    defaults->setBool(quorvellan::CompanionClient::kClipboardSharingKey, true);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // A new delegate per row keeps the previous row's events out of the comparison; makeClient
        // attaches it.
        delegate = std::make_shared<qvtest::RecordingDelegate>();
        // Port 1 on loopback is never connected to here; the rows exercise only the inbound
        // parsing.
        client = makeClient("http://127.0.0.1:1", "tok");
        client->handleInboundText(row.text, row.link);
        // The whole event list is compared in order, so an extra or reordered callback fails the
        // row.
        EXPECT_EQ(delegate->events, row.events);
        if (row.check) row.check(*client);
    }
}

// A keepalive is answered only while the cable is connected, and the answer goes on the cable even
// when the keepalive arrived over the WebSocket.
TEST_F(Inbound, KeepaliveIsAnsweredOnTheCableOnly) {
    const std::string keepalive = R"({"type":"transport.keepalive"})";
    // Counts texts that mention "device.heartbeat" anywhere, so a heartbeat with extra fields is
    // counted as well.
    auto heartbeats = [](const std::vector<std::string>& texts) {
        return std::ranges::count_if(texts, [](const std::string& t) { return t.find("device.heartbeat") != std::string::npos; });
    };
    qvtest::TestDesktop desktop;
    desktop.setAcceptedToken("tok");
    desktop.start();
    client = makeClient(desktop.baseUrl(), "tok");
    client->connect();
    // The hello is the first text the desktop receives, so a non-empty list means the WebSocket
    // has carried traffic before the keepalive is sent.
    ASSERT_TRUE(until([&] { return client->isWebSocketUp() && !desktop.receivedTexts().empty(); }));

    // Only a WebSocket: no answer, not even on the link the keepalive came on. A message sent after
    // it shows that an answer would have arrived by now.
    desktop.sendText(keepalive);
    desktop.sendText(R"({"type":"display.status","active":true})");
    ASSERT_TRUE(until([&] { return delegate->count("display:1") == 1; }));
    client->keyboardText("after");
    ASSERT_TRUE(until([&] { return desktop.receivedTexts().back().find("after") != std::string::npos; }));
    EXPECT_EQ(heartbeats(desktop.receivedTexts()), 0);

    // With the cable connected: one heartbeat on the cable for each keepalive, whichever link it came on.
    ASSERT_TRUE(desktop.cableConnect(cablePort()));
    // The cable hello arrives first, so a non-empty cable list means the cable link is live.
    ASSERT_TRUE(until([&] { return client->isCableConnected() && !desktop.cableReceivedTexts().empty(); }));
    // One keepalive is injected as though it came from the WebSocket and one is sent on the cable;
    // both answers land on the cable, which is why the test waits for two.
    client->handleInboundText(keepalive, InboundLink::webSocket);
    desktop.cableSendText(keepalive);
    ASSERT_TRUE(until([&] { return heartbeats(desktop.cableReceivedTexts()) == 2; }));
    // The heartbeat carries only its type.
    EXPECT_EQ(qvtest::parsed(desktop.cableReceivedTexts().back()), qvtest::parsed(R"({"type":"device.heartbeat"})"));
    EXPECT_EQ(heartbeats(desktop.receivedTexts()), 0);
}

// Patches need an earlier snapshot. A patch with both "state" and "patch" applies the "state"
// value, and a patch with neither reports nothing.
TEST_F(Inbound, PatchesApplyOnlyAfterASnapshotAndPreferState) {
    client = makeClient("http://127.0.0.1:1", "tok");
    client->handleInboundText(qvtest::kSnapshot, InboundLink::webSocket);
    client->handleInboundText(
        R"({"type":"state.patch","state":{"activeProfileId":"from-state"},"patch":{"activeProfileId":"from-patch"}})",
        InboundLink::webSocket);
    // One state from the snapshot and one from the patch.
    ASSERT_EQ(delegate->states.size(), 2u);
    EXPECT_EQ(delegate->states.back().activeProfileId, "from-state");
    client->handleInboundText(R"({"type":"state.patch"})", InboundLink::webSocket);
    EXPECT_EQ(delegate->states.size(), 2u);
}

TEST_F(Inbound, MediaFramesHopToMainWithTheAnnouncedPayload) {
    client = makeClient("http://127.0.0.1:1", "tok");
    int callbacks = 0;
    // The owner's onMediaPacket fires alongside the delegate callback, once per delivered packet.
    client->onMediaPacket = [&](const quorvellan::MediaPacket&) { ++callbacks; };
    quorvellan::MediaPacket packet(
        quorvellan::MediaPacketHeader(quorvellan::MediaChannel::speakerAudio, quorvellan::MediaPacketType::data,
                                      quorvellan::MediaFlags::none(), 0, 7, 99),
        {1, 2, 3});
    auto frame = packet.encode();
    auto longer = frame;
    longer.push_back(0xee);
    auto shorter = frame;
    shorter.pop_back();
    // One byte past the announced payload: delivered, with the trailing byte left off, which is
    // why the packet compares equal below.
    client->handleInboundData(longer);
    // One byte short of the announced payload: dropped.
    client->handleInboundData(shorter);
    // A four-byte frame: dropped.
    client->handleInboundData(std::vector<std::uint8_t>{'T', 'V', 'M', 'P'});
    EXPECT_TRUE(delegate->packets.empty()) << "delivered on a later turn of the main loop";
    // Runs the hop to the main loop; only then does the delegate see the packet.
    loop.runPending();
    ASSERT_EQ(delegate->packets.size(), 1u);
    EXPECT_EQ(delegate->packets[0], packet);
    EXPECT_EQ(callbacks, 1);
}

} // namespace
