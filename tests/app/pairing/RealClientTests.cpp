// Code pairing, recovery and revocation through the real session client against loopback desktops.
#include "tests/app/pairing/RealClientFixture.hpp"
#include "tests/support/beast/RawServer.hpp"
#include "tests/support/desktop/TestDesktop.hpp"
#include "tests/support/session/PairingFrontDoor.hpp"

#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include "platform/device/Application.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace qvtest {
namespace {

// Wraps a body in a 200 answer typed as JSON, which is what the PairingDesktop pair and confirm
// handlers return when they succeed.
HttpAnswer json(std::string body) { return HttpAnswer{200, {{"Content-Type", "application/json"}}, std::move(body)}; }

// Adds nothing to RealClientFixture; the tests below only need a fixture name of their own.
class RealPairing : public RealClientFixture {};

TEST_F(RealPairing, CodePairingOverHttpStoresThePairingAndOpensTheSession) {
    TestDesktop desktop;
    desktop.setAcceptedToken("tok-e2e");
    desktop.start();
    // The front door answers the pair request with a session carrying pin 482913 and the
    // confirmation with tok-e2e, and it points at the TestDesktop's port, which is set to accept
    // exactly that token when the session opens later.
    PairingFrontDoor front(desktop.port(), pairingSessionJson({{"pin", "482913"}}), R"({"token":"tok-e2e"})");
    // An earlier desktop paired over TLS left its fingerprint.
    keychain.set(std::string(64, 'e'), kFingerprintKey);
    start();
    controller->toggleManualPairing();
    // The padding checks that the address is trimmed: the stored server item and the field both
    // come back as the bare baseUrl.
    controller->serverField()->setText(" " + front.baseUrl() + " ");
    controller->pairTapped();
    controller->pairTapped(); // a second tap while the first runs does nothing
    // Up to 15 virtual seconds for the token item; the single confirm body checked next shows the
    // second tap sent nothing.
    ASSERT_TRUE(until([&] { return item(MainViewController::tokenKey).has_value(); }, 15));
    EXPECT_EQ(front.confirmBodies().size(), 1u);
    EXPECT_EQ(item(MainViewController::tokenKey), "tok-e2e");
    EXPECT_EQ(item(MainViewController::serverKey), front.baseUrl());
    EXPECT_EQ(item(MainViewController::activeDesktopIdKey), "desk-1");
    // The pairing brought no fingerprint: the earlier desktop's goes, from the item and the client.
    EXPECT_FALSE(item(kFingerprintKey));
    EXPECT_FALSE(real->certificateSha256());
    auto credential = trusted.credential("desk-1");
    ASSERT_TRUE(credential);
    // Name, URL and token come from the pairing, and the fingerprint slot is empty because the
    // pairing carried none.
    EXPECT_EQ(*credential, (quorvellan::TrustedDesktopCredential{"desk-1", "Studio", front.baseUrl(), "tok-e2e", std::nullopt}));
    EXPECT_EQ(controller->serverField()->text(), front.baseUrl());
    EXPECT_TRUE(controller->pairScrollView()->isHidden());
    // update, then connect: the session opens with the new token.
    ASSERT_TRUE(until([&] { return controller->connectionStatus() == "CONNECTED"; }, 10));
    EXPECT_EQ(real->token(), "tok-e2e");

    // A relaunch: the client is made afresh from the stored items and the session opens again.
    host.reset();
    controller.reset();
    real.reset();
    // Read before start(), so the check below asks for exactly one new session from the relaunch.
    const auto sessions = desktop.webSocketSessionCount();
    start();
    EXPECT_FALSE(real->certificateSha256());
    ASSERT_TRUE(until([&] { return controller->connectionStatus() == "CONNECTED"; }, 10));
    // The desktop counts a session on its own thread, possibly after the client saw it open.
    EXPECT_TRUE(until([&] { return desktop.webSocketSessionCount() == sessions + 1; }, 10));
}

// A fingerprint item that pins nothing, or one left beside a plain address, never keeps a plain
// desktop's session from opening: an http endpoint is not pinned.
TEST_F(RealPairing, APlainEndpointOpensWhateverFingerprintItemIsStored) {
    TestDesktop desktop;
    desktop.setAcceptedToken("tok-A");
    desktop.start();
    // Two cases: an empty item and a 64-character one that pins nothing on an http endpoint.
    for (const std::string& fingerprint : {std::string(), std::string(64, 'f')}) {
        SCOPED_TRACE("fingerprint item \"" + fingerprint + "\"");
        // Each pass drops the previous controller and client, so start() reads only the items
        // stored for this case.
        host.reset();
        controller.reset();
        real.reset();
        storeToken("tok-A", desktop.baseUrl());
        keychain.set("desk-A", MainViewController::activeDesktopIdKey);
        keychain.set(fingerprint, kFingerprintKey);
        const auto sessions = desktop.webSocketSessionCount();
        start();
        ASSERT_TRUE(until([&] { return controller->connectionStatus() == "CONNECTED"; }, 10));
        // The desktop counts a session on its own thread, possibly after the client saw it open.
        EXPECT_TRUE(until([&] { return desktop.webSocketSessionCount() == sessions + 1; }, 10));
        // The client holds a fingerprint only when the item is non-empty, yet the session opened
        // in both cases.
        EXPECT_EQ(real->certificateSha256().has_value(), !fingerprint.empty());
        controller->renderPreferences();
        EXPECT_EQ(controller->connectionKindText(), "Local connection (not encrypted)");
    }
}

TEST_F(RealPairing, CodePairingOverHttpsStoresTheFingerprint) {
    PairingDesktop desktop;
    // The certificate's own hash, so TLS to the secure port matches what the pairing reports.
    const std::string fingerprint = desktop.certificate().sha256Hex;
    desktop.onPair([&](const HttpExchange&) {
        // Transport version 3 with a certificate hash and a secure URL; the stored server must
        // then be the secure URL, not the plain address that was typed.
        return json(pairingSessionJson({{"transportProtocolVersion", 3},
                                        {"certificateSha256", fingerprint},
                                        {"pin", "111111"},
                                        {"secureUrl", "https://desk.local:" + std::to_string(desktop.securePort())}}));
    });
    desktop.onConfirm([](const HttpExchange&) { return json(R"({"token":"tok-tls"})"); });
    start();
    controller->toggleManualPairing();
    controller->serverField()->setText(desktop.url().string());
    controller->pairTapped();
    ASSERT_TRUE(until([&] { return item(MainViewController::tokenKey).has_value(); }, 15));
    EXPECT_EQ(item(MainViewController::serverKey), desktop.secureUrl().string());
    EXPECT_EQ(item(kFingerprintKey), fingerprint);
    auto credential = trusted.credential("desk-1");
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->certificateSha256, fingerprint);
    EXPECT_EQ(credential->url, desktop.secureUrl().string());
    EXPECT_EQ(real->certificateSha256(), fingerprint);
    // The confirmation went over TLS (the access check of the new session may follow it there).
    ASSERT_GE(desktop.secureRequests().size(), 1u);
    EXPECT_EQ(desktop.secureRequests()[0].target, "/pair/confirm");
    // One confirmation in total, and it is the first secure request, so it was never also sent in
    // plain text.
    EXPECT_EQ(desktop.count("/pair/confirm"), 1u);
}

// The header pill reads "PAIRING" in the rendered frame for as long as a code pairing runs, and
// "OFFLINE" again once it failed.
TEST_F(RealPairing, ThePillSaysPairingWhileACodePairingRuns) {
    PairingDesktop desktop;
    // The pair handler polls this every 10 ms for at most 1000 rounds, about ten seconds, and then
    // answers anyway, so the test cannot hang.
    std::atomic<bool> release{false};
    desktop.onPair([&](const HttpExchange&) {
        for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return json(pairingSessionJson());
    });
    // The confirmation is refused, so the pairing ends in failure once the pair answer is
    // released.
    desktop.onConfirm([](const HttpExchange&) { return HttpAnswer{401, {}, "bad pin"}; });
    start();
    controller->toggleManualPairing();
    controller->serverField()->setText(desktop.url().string());
    controller->pinField()->setText("123456");
    auto& pill = *controller->statusLabel();
    // Packs each pixel inside the pill, one point in from its edge, as 0xRRGGBB; for example
    // r=0x12, g=0x34, b=0x56 gives 0x123456.
    auto pillPixels = [&] {
        const auto& image = host->renderFrame();
        // Converting to the window (nullptr) gives frame coordinates for pixelAt.
        const auto r = pill.convertRectTo(pill.bounds(), nullptr);
        std::vector<std::uint32_t> out;
        for (double y = r.minY() + 1; y < r.maxY() - 1; y += 1)
            for (double x = r.minX() + 1; x < r.maxX() - 1; x += 1) {
                const auto p = image.pixelAt({x, y});
                out.push_back(std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b);
            }
        return out;
    };
    ASSERT_EQ(pill.text(), "OFFLINE");
    // The pixel comparison only means something if the pill is attached, shown and not
    // transparent.
    ASSERT_TRUE(pill.window() && !pill.isHidden() && pill.alpha() > 0);
    const auto offline = pillPixels();
    controller->pairTapped();
    until([] { return false; }, 0.5); // the desktop holds its answer: the pairing runs
    EXPECT_EQ(pill.text(), "PAIRING");
    EXPECT_NE(pillPixels(), offline) << "the frame shows the new word";
    release = true;
    // After the release the pair answer arrives, the confirmation gets its 401, and the pill
    // leaves PAIRING.
    ASSERT_TRUE(until([&] { return pill.text() != "PAIRING"; }, 10));
    EXPECT_EQ(pill.text(), "OFFLINE");
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "Pairing failed");
}

TEST_F(RealPairing, WrongCodeShowsTheDesktopsReasonAndLeavesNoToken) {
    PairingDesktop desktop;
    desktop.onPair([&](const HttpExchange&) { return json(pairingSessionJson()); });
    desktop.onConfirm([](const HttpExchange&) { return HttpAnswer{401, {}, "bad pin"}; });
    start();
    // A credential for another desktop is saved first; the count of one at the end shows the
    // failed pairing neither removed it nor added one.
    trusted.save({"other", "Other", "http://10.0.0.3:4177", "tok-o", std::nullopt});
    controller->toggleManualPairing();
    controller->serverField()->setText(desktop.url().string());
    controller->pinField()->setText("000000");
    controller->pairTapped();
    ASSERT_TRUE(until([&] { return alert() != nullptr; }, 15));
    EXPECT_EQ(alert()->title(), "Pairing failed");
    // The desktop's 401 is shown as this message, not as its own body text.
    EXPECT_EQ(alert()->message(), "That code is incorrect or has expired. Check the code on your computer.");
    EXPECT_EQ(controller->statusLabel()->text(), "OFFLINE");
    EXPECT_TRUE(controller->pairButton()->isEnabled());
    // Failure restores the button fully: enabled and opaque.
    EXPECT_DOUBLE_EQ(controller->pairButton()->alpha(), 1.0);
    EXPECT_FALSE(real->token());
    EXPECT_FALSE(item(MainViewController::tokenKey));
    EXPECT_EQ(trusted.allCredentials().size(), 1u);
}

// The active desktop moved to a new address; a rogue desktop with another id announces itself too.
TEST_F(RealPairing, RecoveryProbesOnlyTheActiveDesktopAndKeepsItsStoredName) {
    TestDesktop active, rogue;
    active.setAcceptedToken("tok-A");
    rogue.setAcceptedToken("tok-A"); // it would accept anything it is given
    active.start();
    rogue.start();
    // A loopback port that refuses connections, so the stored address never connects and recovery
    // has to rely on discovery.
    const auto oldAddress = loopbackUrl("http", refusedPort()).string();
    storeToken("tok-A", oldAddress);
    keychain.set("desk-A", MainViewController::activeDesktopIdKey);
    trusted.save({"desk-A", "Stored Name", oldAddress, "tok-A", std::nullopt});
    start();
    // The rogue is announced first; no request and no session reach it, so recovery chooses by the
    // active id and not by the order of announcements.
    announce("Rogue", "desk-R", rogue.port());
    announce("Announced Name", "desk-A", active.port());
    ASSERT_TRUE(until([&] { return item(MainViewController::serverKey) == active.baseUrl(); }, 10));
    auto credential = trusted.credential("desk-A");
    ASSERT_TRUE(credential);
    // The announced name is ignored and only the URL is updated.
    EXPECT_EQ(credential->name, "Stored Name");
    EXPECT_EQ(credential->url, active.baseUrl());
    EXPECT_EQ(item(MainViewController::activeDesktopIdKey), "desk-A");
    EXPECT_EQ(real->serverUrl().string(), active.baseUrl());
    ASSERT_TRUE(until([&] { return controller->connectionStatus() == "CONNECTED"; }, 10));
    EXPECT_TRUE(rogue.httpRequests().empty());
    EXPECT_EQ(rogue.webSocketSessionCount(), 0u);
}

TEST_F(RealPairing, RecoveryWithAFingerprintNeverTalksToAnotherCertificate) {
    // A TLS server with a fresh self-signed certificate that never answers, so its hash cannot be
    // the stored 64 'a' characters.
    RawServer tls(RawServer::Options{TestCertificate::makeSelfSigned()});
    tls.onReceive = [](RawServer&, std::size_t, const std::string&) {};
    tls.start();
    // Must be set before start(), because environment() copies securePort.
    securePort = tls.port();
    const auto oldAddress = loopbackUrl("http", refusedPort()).string();
    storeToken("tok-A", oldAddress);
    keychain.set("desk-A", MainViewController::activeDesktopIdKey);
    keychain.set(std::string(64, 'a'), kFingerprintKey);
    trusted.save({"desk-A", "Stored Name", oldAddress, "tok-A", std::string(64, 'a')});
    start();
    announce("Desk", "desk-A", 4177);
    // The probe for the announced id still reaches the secure port while a fingerprint is stored.
    ASSERT_TRUE(until([&] { return tls.connectionCount() > 0; }, 10));
    // The chain ends without taking the address.
    ASSERT_TRUE(until([&] { return controller->recoveryProbeIds().empty(); }, 10));
    // Nothing arrived after the handshake, so no request or token crossed to the wrong
    // certificate, and the old address stays.
    EXPECT_EQ(tls.received(), "");
    EXPECT_EQ(item(MainViewController::serverKey), oldAddress);
}

TEST_F(RealPairing, AfterPairAgainNothingReachesADesktop) {
    TestDesktop desktop;
    desktop.setAcceptedToken("tok-A");
    desktop.start();
    storeToken("tok-A", desktop.baseUrl());
    keychain.set("desk-A", MainViewController::activeDesktopIdKey);
    trusted.save({"desk-A", "Desk", desktop.baseUrl(), "tok-A", std::nullopt});
    start();
    ASSERT_TRUE(until([&] { return controller->connectionStatus() == "CONNECTED"; }, 10));
    // The session drops and the status turns RECONNECTING, which offers the recovery button.
    desktop.stopListening();
    ASSERT_TRUE(until([&] { return controller->connectionStatus() == "RECONNECTING"; }, 10));
    controller->connectionRecoveryButton()->sendActions(platform::ControlEvent::touchUpInside);
    // Pair Again forgets the desktop's credential and the client's token.
    choose("Pair Again");
    EXPECT_EQ(controller->connectionStatus(), "PAIR AGAIN");
    EXPECT_FALSE(trusted.credential("desk-A"));
    EXPECT_FALSE(real->token());
    desktop.start();
    // Counts taken after the restart, so any later contact shows up as a difference.
    const auto before = desktop.httpRequests().size();
    const auto sessions = desktop.webSocketSessionCount();
    // Every trigger that could start a reconnect or recovery: becoming active, a satisfied path,
    // and an announcement with the same id.
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidBecomeActive);
    pathMonitor->report(platform::PathStatus::satisfied);
    announce("Desk", "desk-A", desktop.port());
    // Twenty virtual seconds in one-second steps, enough for retry and probe timers to fire.
    settle(20);
    EXPECT_EQ(desktop.httpRequests().size(), before);
    EXPECT_EQ(desktop.webSocketSessionCount(), sessions);
}

} // namespace
} // namespace qvtest

namespace qvtest {
namespace {

// True when any text contains the needle as a substring; an empty list gives false.
bool mentions(const std::vector<std::string>& texts, const std::string& needle) {
    return std::ranges::any_of(texts, [&](const std::string& t) { return t.find(needle) != std::string::npos; });
}

TEST_F(RealPairing, UsbPairingNeverTakesTheNewTokenToTheEarlierDesktop) {
    TestDesktop earlier, cabled;
    earlier.setAcceptedToken("tok-old");
    earlier.start();
    cabled.setAcceptedToken("tok-usb");
    cabled.start();
    storeToken("tok-old", earlier.baseUrl());
    keychain.set("desk-old", MainViewController::activeDesktopIdKey);
    trusted.save({"desk-old", "Earlier", earlier.baseUrl(), "tok-old", std::nullopt});
    start();
    ASSERT_TRUE(until([&] { return controller->connectionStatus() == "CONNECTED"; }, 10));
    // The item appears after the session opened, so only the USB pairing can be what clears it.
    keychain.set("fingerprint-of-the-earlier-desktop", kFingerprintKey);

    // The cable port is requested as 0, so the test waits for the port actually bound.
    ASSERT_TRUE(until([&] { return real->cableListeningPort() != 0; }));
    ASSERT_TRUE(cabled.cableConnect(real->cableListeningPort()));
    ASSERT_TRUE(until([&] { return real->isCableConnected(); }));
    cabled.cableSendText(R"({"type":"usb.paired","token":"tok-usb","desktopId":"desk-usb","desktopName":"Cabled"})");
    ASSERT_TRUE(until([&] { return item(MainViewController::tokenKey) == "tok-usb"; }));
    EXPECT_FALSE(item(kFingerprintKey));
    // A cable pairing brings no network address: no server item, and the credential's URL is the
    // empty string.
    EXPECT_FALSE(item(MainViewController::serverKey));
    EXPECT_FALSE(real->certificateSha256());
    auto credential = trusted.credential("desk-usb");
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->url, "");
    EXPECT_FALSE(credential->certificateSha256);

    cabled.cableClose();
    ASSERT_TRUE(until([&] { return !real->isCableConnected(); }));
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidBecomeActive);
    pathMonitor->report(platform::PathStatus::satisfied);
    // The earlier desktop's sockets are dropped so the client would reconnect to it if it still
    // used that address.
    earlier.dropWebSockets();
    settle(20);
    // The new token must appear in no request target, WebSocket text or upgrade target seen by the
    // earlier desktop.
    for (const auto& r : earlier.httpRequests()) EXPECT_EQ(r.target.find("tok-usb"), std::string::npos) << r.target;
    EXPECT_FALSE(mentions(earlier.receivedTexts(), "tok-usb"));
    EXPECT_FALSE(mentions(earlier.upgradeTargets(), "tok-usb"));
    // The pairing survives the cable.
    EXPECT_EQ(item(MainViewController::tokenKey), "tok-usb");
    EXPECT_EQ(item(MainViewController::activeDesktopIdKey), "desk-usb");

    // Discovery finds the cabled desktop by its id: recovery takes it over the network.
    announce("Cabled", "desk-usb", cabled.port());
    ASSERT_TRUE(until([&] { return item(MainViewController::serverKey) == cabled.baseUrl(); }, 10));
    // The name is the desktopName sent in usb.paired.
    EXPECT_EQ(trusted.credential("desk-usb")->name, "Cabled");
}

} // namespace
} // namespace qvtest
