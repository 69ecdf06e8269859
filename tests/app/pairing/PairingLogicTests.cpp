// Code pairing rows, the writers of the pairing items, recovery's edges, the switch alert and the
// return to the picker, on the recording session client.
#include "tests/app/pairing/PairingFixture.hpp"

#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include "Quorvellan/app/AppDelegate.hpp"

#include "platform/foundation/Defaults.hpp"

#include <type_traits>

namespace qvtest {
namespace {

using quorvellan::PairedDesktopAccess;
using quorvellan::TrustedDesktopCredential;

// Empty subclass that gives the TEST_F suite its own name while keeping every PairingFixture
// helper.
class PairingLogic : public PairingFixture {};

// Turns URLs into their string form so candidate lists compare as plain strings in EXPECT_EQ.
std::vector<std::string> texts(const std::vector<platform::Url>& urls) {
    std::vector<std::string> out;
    for (const auto& u : urls) out.push_back(u.string());
    return out;
}

TEST_F(PairingLogic, ConnectNormalisesTheAddressAndAddsTheSelectedDesktopsAddresses) {
    start();
    controller->toggleManualPairing();
    controller->serverField()->setText("  10.0.0.8  ");
    controller->pinField()->setText(" 123456\n");
    // Clearing the log leaves only the calls made by pairTapped for the checks below.
    log->clear();
    controller->pairTapped();
    // The client is updated before pairing is requested, and nothing else with the client prefix
    // is logged.
    EXPECT_EQ(entries("client."), (std::vector<std::string>{"client.update", "client.pairEffortlessly"}));
    EXPECT_EQ(client->serverUrl().string(), "http://10.0.0.8:4177");
    // The client holds no token while the pairing answer is pending.
    EXPECT_FALSE(client->token());
    EXPECT_EQ(controller->serverField()->text(), "http://10.0.0.8:4177");
    // The pin is trimmed too, its trailing newline included.
    EXPECT_EQ(client->pairPin, "123456");
    EXPECT_EQ(texts(*client->pairCandidates), std::vector<std::string>{"http://10.0.0.8:4177"});
    // Answers the first attempt with an error and dismisses what it presented before the second
    // attempt starts.
    client->pairCompletion(platform::unexpected(quorvellan::PairingError(quorvellan::ClientError::pairingPinRequired())));
    controller->dismiss(false);

    publish({desktop("d1", "Studio", {"http://192.168.1.20:4177", "http://10.0.0.20:4177"})});
    tap("d1");
    controller->pairTapped();
    EXPECT_EQ(texts(*client->pairCandidates),
              (std::vector<std::string>{"http://192.168.1.20:4177", "http://192.168.1.20:4177", "http://10.0.0.20:4177"}));
    // Selecting a nearby desktop marks the attempt's transport as discovery in the last analytics
    // event.
    EXPECT_EQ(std::get<std::string>(analyticsClient->events.back().parameters.at("transport")), "discovery");
}

TEST_F(PairingLogic, EmptyAddressIsRefusedWithoutAnyEffect) {
    start();
    controller->toggleManualPairing();
    // Whitespace only counts as an empty address once trimmed.
    controller->serverField()->setText("   ");
    // Both recorders are cleared so the checks below show that pairTapped itself produced no
    // client call and no analytics event.
    analyticsClient->events.clear();
    log->clear();
    controller->pairTapped();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "Pairing failed");
    EXPECT_EQ(alert()->message(), "Enter the desktop IP or URL.");
    EXPECT_TRUE(entries("client.").empty());
    EXPECT_TRUE(analyticsClient->events.empty());
    // A refused attempt gets no attempt id.
    EXPECT_FALSE(controller->pairingAttemptId());
}

// One case of how the stored credential's id and name are chosen from the pairing answer and the
// selection.
struct NameRow {
    const char* name;
    // What the pairing answer reports; nullopt means the desktop announced nothing.
    std::optional<std::string> desktopId, desktopName;
    // True pairs by tapping nearby desktop d1 instead of typing the address.
    bool selectDesktop;
    const char* expectedId;
    const char* expectedName;
};

TEST_F(PairingLogic, CredentialIdAndNameRows) {
    // Priority shown by the rows: an announced id and a non-empty name win, then a selected
    // desktop's id and name, then an id of the form url:host:port with the host as the name. An
    // empty announced name falls back to the host while the announced id is kept.
    const std::vector<NameRow> rows = {
        {"announced", "desk-9", "Den", false, "desk-9", "Den"},
        {"manual, nothing announced", std::nullopt, std::nullopt, false, "url:10.0.0.8:4177", "10.0.0.8"},
        {"selected, nothing announced", std::nullopt, std::nullopt, true, "d1", "Studio"},
        {"empty announced name", "desk-9", "", false, "desk-9", "10.0.0.8"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from a fresh controller with no token and an empty trusted list, so
        // exactly one credential exists after pairing.
        host.reset();
        controller.reset();
        keychain.remove(MainViewController::tokenKey);
        trusted.removeAll();
        start();
        if (r.selectDesktop) {
            publish({desktop("d1", "Studio", {"http://10.0.0.8:4177"})});
            tap("d1");
        } else {
            controller->toggleManualPairing();
            controller->serverField()->setText("10.0.0.8");
        }
        controller->pairTapped();
        // Answers the pending attempt through the recorded completion; the reported url is the
        // same in every row.
        client->pairCompletion(PairedDesktopAccess{"tok", r.desktopId, r.desktopName, url("http://10.0.0.8:4177"), std::nullopt});
        auto all = trusted.allCredentials();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].id, r.expectedId);
        EXPECT_EQ(all[0].name, r.expectedName);
        // The active desktop item receives the same id as the new credential.
        EXPECT_EQ(item(MainViewController::activeDesktopIdKey), r.expectedId);
    }
}

TEST_F(PairingLogic, SwitchDuringAPendingPairingMakesItsAnswerDoNothing) {
    storeToken();
    keychain.set("desk-1", MainViewController::activeDesktopIdKey);
    start();
    controller->toggleManualPairing();
    controller->serverField()->setText("10.0.0.8");
    controller->pairTapped();
    // Keeps the completion of the attempt started before the switch so it can be answered once the
    // switch is done.
    auto late = client->pairCompletion;
    controller->disconnectComputerTapped();
    // Switch drops the current pairing and returns to the picker status.
    choose("Switch");
    // The stale answer arrives after the switch and must store neither a token nor a credential.
    late(PairedDesktopAccess{"tok-late", "desk-9", "Den", url("http://10.0.0.8:4177"), std::nullopt});
    EXPECT_FALSE(item(MainViewController::tokenKey));
    EXPECT_FALSE(trusted.credential("desk-9"));
    EXPECT_EQ(controller->connectionStatus(), "SELECT COMPUTER");
}

// What each writer leaves in the four items and the trusted list.
struct WriterRow {
    const char* writer;
    std::function<void(PairingLogic&)> act;
    // Expected contents of the token, server, active id and fingerprint items after act; nullopt
    // means the item is absent.
    std::optional<std::string> token, server, activeId, fingerprint;
    // Expected trusted ids in sorted order, because the check sorts the ids before comparing.
    std::vector<std::string> trustedIds;
    std::optional<std::string> activeCredentialUrl = std::nullopt; // checked when given
};

TEST_F(PairingLogic, WriterTable) {
    // A 64-character fingerprint is seeded so the recovery and migration rows can check that the
    // held fingerprint survives.
    const std::string fp(64, 'f');
    // desk-A is active with token tok-A, a stored http server and the fingerprint, and its
    // credential holds an https address on port 4180. desk-B is trusted without a fingerprint.
    auto seed = [fp](PairingLogic& t) {
        t.storeToken("tok-A", "http://10.0.0.5:4177");
        t.keychain.set("desk-A", MainViewController::activeDesktopIdKey);
        t.keychain.set(fp, kFingerprintKey);
        t.trusted.save({"desk-A", "A", "https://10.0.0.5:4180", "tok-A", fp});
        t.trusted.save({"desk-B", "B", "http://10.0.0.6:4177", "tok-B", std::nullopt});
    };
    // Code pairing replaces all four items with the answer's values, and an answer without a
    // fingerprint removes the held one. USB pairing stores a server only when the desktop is
    // already nearby. Switch, revocation and Pair Again clear all four items, but only revocation
    // and Pair Again also drop desk-A's credential. The fresh-install wipe empties the list as
    // well.
    const std::vector<WriterRow> rows = {
        {"code pairing without fingerprint",
         [](auto& t) {
             t.controller->toggleManualPairing();
             t.controller->serverField()->setText("10.0.0.9");
             t.controller->pairTapped();
             t.client->pairCompletion(PairedDesktopAccess{"tok-C", "desk-C", "C", url("http://10.0.0.9:4177"), std::nullopt});
         },
         "tok-C", "http://10.0.0.9:4177", "desk-C", std::nullopt, {"desk-A", "desk-B", "desk-C"}},
        {"code pairing with fingerprint",
         [](auto& t) {
             t.controller->toggleManualPairing();
             t.controller->serverField()->setText("10.0.0.9");
             t.controller->pairTapped();
             t.client->pairCompletion(PairedDesktopAccess{"tok-C", "desk-C", "C", url("https://10.0.0.9:4180"), "cc"});
         },
         "tok-C", "https://10.0.0.9:4180", "desk-C", "cc", {"desk-A", "desk-B", "desk-C"}},
        {"USB pairing, desktop not nearby",
         [](auto& t) { t.client->reportUsbPairing("tok-U", "desk-U", "U"); },
         "tok-U", std::nullopt, "desk-U", std::nullopt, {"desk-A", "desk-B", "desk-U"}},
        {"USB pairing, desktop nearby",
         [](auto& t) {
             // Publishing first makes desk-U nearby, so its announced address becomes the server
             // item.
             t.publish({desktop("desk-U", "U", {"http://192.168.1.7:4177"})});
             t.client->reportUsbPairing("tok-U", "desk-U", "U");
         },
         "tok-U", "http://192.168.1.7:4177", "desk-U", std::nullopt, {"desk-A", "desk-B", "desk-U"}},
        {"trusted connect",
         [](auto& t) {
             // Tapping a trusted desktop connects with its stored token and the announced address,
             // without a pairing answer.
             t.publish({desktop("desk-B", "B", {"http://192.168.1.6:4177"})});
             t.tap("desk-B");
             // tap does not run the loop, so the pending work is run here before the checks.
             t.loop().runPending();
         },
         "tok-B", "http://192.168.1.6:4177", "desk-B", std::nullopt, {"desk-A", "desk-B"}},
        {"recovery",
         [](auto& t) {
             // Only while reconnecting does publishing the active desktop start a probe. With the
             // fingerprint held, a successful probe stores the secured form of the announced
             // address, https on port 4180.
             t.client->reportStatus("RECONNECTING");
             t.publish({desktop("desk-A", "Announced", {"http://192.168.1.5:4177"})});
             // An ASSERT inside the lambda ends only the lambda, so the row's checks still run
             // after a failure.
             ASSERT_EQ(t.client->probes.size(), 1u);
             t.client->probes[0].completion(true);
         },
         "tok-A", "https://192.168.1.5:4180", "desk-A", std::string(64, 'f'), {"desk-A", "desk-B"}},
        {"migration",
         [](auto& t) {
             t.keychain.remove(MainViewController::activeDesktopIdKey);
             t.publish({desktop("desk-M", "M", {"http://192.168.1.8:4177", "http://10.0.0.5"})});
         },
         "tok-A", "http://10.0.0.5:4177", "desk-M", std::string(64, 'f'), {"desk-A", "desk-B", "desk-M"},
         // the stored address (secured by the held fingerprint), never the announced best one
         "https://10.0.0.5:4180"},
        {"Switch",
         [](auto& t) {
             t.controller->disconnectComputerTapped();
             t.choose("Switch");
         },
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"desk-A", "desk-B"}},
        {"revocation",
         [](auto& t) { t.controller->companionClientNeedsPairing(*t.client); },
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"desk-B"}},
        {"Pair Again",
         [](auto& t) {
             // Pair Again is reached through the alert that the recovery button opens.
             t.controller->connectionRecoveryButton()->sendActions(platform::ControlEvent::touchUpInside);
             t.choose("Pair Again");
         },
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"desk-B"}},
        {"fresh-install wipe",
         [](auto& t) {
             // Relaunching with the install marker false runs the first-launch wipe, which the row
             // expects to clear every item and the list even though a token was seeded.
             t.host.reset();
             t.controller.reset();
             t.defaults->setBool(MainViewController::installPairingMarkerKey, false);
             t.start();
         },
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.writer);
        // Every row begins from a reset controller, an empty list and the four items removed, then
        // seeds and launches, so no row leaks into the next.
        host.reset();
        controller.reset();
        trusted.removeAll();
        for (auto key : {MainViewController::tokenKey, MainViewController::serverKey,
                         MainViewController::activeDesktopIdKey, kFingerprintKey})
            keychain.remove(key);
        seed(*this);
        start();
        r.act(*this);
        EXPECT_EQ(item(MainViewController::tokenKey), r.token);
        EXPECT_EQ(item(MainViewController::serverKey), r.server);
        EXPECT_EQ(item(MainViewController::activeDesktopIdKey), r.activeId);
        EXPECT_EQ(item(kFingerprintKey), r.fingerprint);
        std::vector<std::string> ids;
        for (const auto& c : trusted.allCredentials()) ids.push_back(c.id);
        std::ranges::sort(ids);
        EXPECT_EQ(ids, r.trustedIds);
        // Only the migration row sets this, checking the url stored in the adopted credential.
        if (r.activeCredentialUrl) {
            auto credential = trusted.credential(r.activeId.value_or(""));
            ASSERT_TRUE(credential);
            EXPECT_EQ(credential->url, *r.activeCredentialUrl);
        }
    }
    // The recovered credential keeps its stored name; migration names the desktop found.
}

TEST_F(PairingLogic, RecoveryEdges) {
    storeToken("tok-A", "http://10.0.0.5:4177");
    keychain.set("desk-A", MainViewController::activeDesktopIdKey);
    // The stored name Stored differs from the announced name Announced.
    trusted.save({"desk-A", "Stored", "http://10.0.0.5:4177", "tok-A", std::nullopt});
    start();

    // Connected: no chain.
    client->reportStatus("CONNECTED");
    publish({desktop("desk-A", "Announced", {"http://192.168.1.5:4177"})});
    // While connected, publishing the active desktop starts no probe.
    EXPECT_TRUE(client->probes.empty());

    // A candidate equal to the endpoint in use: no request, the chain ends.
    client->reportStatus("RECONNECTING");
    publish({desktop("desk-A", "Announced", {"http://10.0.0.5:4177"})});
    EXPECT_TRUE(client->probes.empty());
    // The set of probed ids is empty when the chain ends without a request.
    EXPECT_TRUE(controller->recoveryProbeIds().empty());

    // Another desktop's id is never probed; the active one's candidates go one at a time.
    publish({desktop("rogue", "Rogue", {"http://192.168.1.66:4177"}),
             desktop("desk-A", "Announced", {"http://192.168.1.5:4177", "http://10.0.0.50:4177"})});
    // Rogue's address is not probed, and desk-A's second candidate waits until the first one is
    // answered.
    ASSERT_EQ(client->probes.size(), 1u);
    EXPECT_EQ(client->probes[0].url.string(), "http://192.168.1.5:4177");
    // A failed probe moves on to the next candidate of the same desktop.
    client->probes[0].completion(false);
    ASSERT_EQ(client->probes.size(), 2u);
    EXPECT_EQ(client->probes[1].url.string(), "http://10.0.0.50:4177");

    // The token changed while the probe ran: its success counts for nothing.
    keychain.set("tok-other", MainViewController::tokenKey);
    client->probes[1].completion(true);
    // The server item keeps the original address because the token no longer matches.
    EXPECT_EQ(item(MainViewController::serverKey), "http://10.0.0.5:4177");
    // The probed ids are cleared once the chain ends.
    EXPECT_TRUE(controller->recoveryProbeIds().empty());

    // No token: no chain.
    keychain.remove(MainViewController::tokenKey);
    publish({desktop("desk-A", "Announced", {"http://192.168.1.9:4177"})});
    // The count stays at two: without a token no new probe is made.
    EXPECT_EQ(client->probes.size(), 2u);
}

TEST_F(PairingLogic, RecoveryWithAFingerprintProbesHttpsPinnedToIt) {
    storeToken("tok-A", "http://10.0.0.5:4177");
    keychain.set("desk-A", MainViewController::activeDesktopIdKey);
    keychain.set("ab12", kFingerprintKey);
    start();
    client->reportStatus("RECONNECTING");
    publish({desktop("desk-A", "Desk", {"http://192.168.1.5:4177"})});
    ASSERT_EQ(client->probes.size(), 1u);
    EXPECT_EQ(client->probes[0].url.string(), "https://192.168.1.5:4180");
    EXPECT_EQ(client->probes[0].fingerprint, "ab12");
    // No active id: the id of the trusted desktop that holds the stored token is looked for.
    host.reset();
    controller.reset();
    keychain.remove(MainViewController::activeDesktopIdKey);
    keychain.remove(kFingerprintKey);
    // desk-T holds tok-A, the stored token, so it is taken as the active desktop and other is
    // never probed.
    trusted.save({"desk-T", "T", "http://10.0.0.5:4177", "tok-A", std::nullopt});
    start();
    client->reportStatus("RECONNECTING");
    publish({desktop("other", "O", {"http://192.168.1.4:4177"}), desktop("desk-T", "T", {"http://192.168.1.3:4177"})});
    ASSERT_EQ(client->probes.size(), 1u);
    // No fingerprint is held now, so the candidate is probed as announced.
    EXPECT_EQ(client->probes[0].url.string(), "http://192.168.1.3:4177");
}

TEST_F(PairingLogic, SecureRecoveryUrlRule) {
    start();
    // With a fingerprint, the scheme becomes https and the port 4180 while the path and query are
    // kept.
    EXPECT_EQ(controller->secureRecoveryUrl(url("http://10.0.0.5:4177/p?q=1"), "ab").string(), "https://10.0.0.5:4180/p?q=1");
    // Without a fingerprint the url comes back unchanged.
    EXPECT_EQ(controller->secureRecoveryUrl(url("http://10.0.0.5:4177"), std::nullopt).string(), "http://10.0.0.5:4177");
    // An empty fingerprint pins nothing.
    EXPECT_EQ(controller->secureRecoveryUrl(url("http://10.0.0.5:4177"), "").string(), "http://10.0.0.5:4177");
}

struct SwitchRow {
    const char* name;
    // Active desktop id stored before launch; nullopt removes the item.
    std::optional<std::string> activeId;
    // Desktops published as nearby before the switcher opens.
    std::vector<NearbyDesktop> nearby;
    const char* message;
    std::vector<std::pair<std::string, bool>> actions; // title, enabled
};

TEST_F(PairingLogic, SwitchAlertRows) {
    // The active desktop appears disabled, as its announced name followed by two spaces and
    // Connected. Untrusted desktops are left out, and Search Again and Cancel end the list in
    // every row. The message changes when nothing other than the active desktop can be chosen.
    const std::vector<SwitchRow> rows = {
        {"only the active desktop online", "desk-A", {desktop("desk-A", "Alpha", {"http://192.168.1.5:4177"})},
         "No other paired computers are online.", {{"Alpha  Connected", false}, {"Search Again", true}, {"Cancel", true}}},
        {"two trusted, none active", std::nullopt,
         {desktop("desk-A", "Alpha", {"http://192.168.1.5:4177"}), desktop("desk-B", "Beta", {"http://192.168.1.6:4177"})},
         "Choose another paired computer on this network.",
         {{"Alpha", true}, {"Beta", true}, {"Search Again", true}, {"Cancel", true}}},
        {"untrusted never listed", "desk-A", {desktop("x", "Stranger", {"http://192.168.1.9:4177"})},
         "No other paired computers are online.", {{"Search Again", true}, {"Cancel", true}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        host.reset();
        controller.reset();
        trusted.removeAll();
        // The stored names A and B differ from the announced Alpha and Beta, so the rows show that
        // the announced names are listed.
        trusted.save({"desk-A", "A", "http://10.0.0.5:4177", "tok-A", std::nullopt});
        trusted.save({"desk-B", "B", "http://10.0.0.6:4177", "tok-B", std::nullopt});
        storeToken();
        if (r.activeId) keychain.set(*r.activeId, MainViewController::activeDesktopIdKey);
        else keychain.remove(MainViewController::activeDesktopIdKey);
        start();
        publish(r.nearby);
        controller->presentTrackpadComputerSwitcher();
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->title(), "Switch Computer");
        EXPECT_EQ(alert()->message(), r.message);
        std::vector<std::pair<std::string, bool>> got;
        for (const auto& a : alert()->actions()) got.emplace_back(a->title(), a->isEnabled());
        EXPECT_EQ(got, r.actions);
        // Dismissed so the next row can present its own switcher.
        controller->dismiss(false);
    }
    // In demo mode the switcher presents nothing.
    controller->setDemoMode(true);
    controller->presentTrackpadComputerSwitcher();
    EXPECT_EQ(alert(), nullptr);
}

// Every implementation of the modes must take the hand-over itself: one that left it out would
// keep sending the camera's media to the computer the user switched away from.
struct ModesWithoutTheHandOver : quorvellan::ModeOperations {
    // Each shown override has an empty body. The class stays abstract only because a pure member
    // is left unoverridden, and the assertion below checks that at compile time.
    void attach(quorvellan::ModeHost) override {}
    void deactivateTrackpadMode() override {}
    void beginSecondScreenFromLaunch() override {}
    void activateSecondScreenMode(bool, bool) override {}
    void dismissSecondScreenMode(bool) override {}
    void requestSecondScreenStart(const std::optional<quorvellan::NativeDisplayDescriptor>&) override {}
    void cameraLaunchTapped() override {}
    void requestCameraMode(const quorvellan::CameraSettings&) override {}
    void dismissCameraMode(bool) override {}
};
// The build fails if ModeOperations gives its remaining pure member a default body, so that every
// implementation has to provide the hand-over.
static_assert(std::is_abstract_v<ModesWithoutTheHandOver>, "sessionClientChanged has no default body");

TEST_F(PairingLogic, SwitchingKeepsAnHttpsCredentialUrlAndSecuresAPlainOne) {
    // desk-S stores an https url and desk-P a plain http one, and both hold fingerprints.
    trusted.save({"desk-S", "S", "https://10.0.0.7:4180", "tok-S", "ss"});
    trusted.save({"desk-P", "P", "http://10.0.0.8:4177", "tok-P", "pp"});
    storeToken();
    start();
    publish({desktop("desk-S", "Secure Now", {"http://192.168.1.7:4177"}), desktop("desk-P", "Plain Now", {"http://192.168.1.8:4177"})});
    // A visible trackpad with a heartbeat lets the test check that trackpad mode is carried over
    // to the new desktop.
    trackpad->view()->setHidden(false);
    controller->markTrackpadModeHeartbeat(); // as opening the trackpad does
    controller->presentTrackpadComputerSwitcher();
    // Clearing the log leaves only the switch's own calls.
    log->clear();
    choose("Secure Now");
    // An https credential url is kept as the server instead of the announced address.
    EXPECT_EQ(item(MainViewController::serverKey), "https://10.0.0.7:4180");
    // Switching renames the credential to the announced name.
    EXPECT_EQ(trusted.credential("desk-S")->name, "Secure Now");
    // Trackpad mode is turned off and then on again, in that order.
    EXPECT_EQ(entries("client.trackpadMode"), (std::vector<std::string>{"client.trackpadMode(false)", "client.trackpadMode(true)"}));
    // The camera's media follow the client to the new desktop.
    EXPECT_EQ(entries("modes.sessionClientChanged").size(), 1u);
    // The status shows the new connection starting while the trackpad stays visible.
    EXPECT_EQ(controller->connectionStatus(), "CONNECTING");
    EXPECT_FALSE(trackpad->view()->isHidden());
    controller->presentTrackpadComputerSwitcher();
    choose("Plain Now");
    EXPECT_EQ(item(MainViewController::serverKey), "https://192.168.1.8:4180");
    EXPECT_EQ(item(kFingerprintKey), "pp");
    EXPECT_EQ(client->serverUrl().string(), "https://192.168.1.8:4180");
}

// Returning to the picker with each overlay up closes it without telling the desktop.
TEST_F(PairingLogic, PickerReturnClosesEachOverlaySilently) {
    // expected holds only the dismiss, keyboard reset, trackpad mode and send entries that the
    // revocation logs.
    struct Row {
        const char* overlay;
        std::function<platform::ViewPtr(PairingLogic&)> view;
        std::vector<std::string> expected;
    };
    // Only the trackpad's close resets the keyboard. The other two overlays are dismissed with
    // false, and no trackpad mode or send entry appears in any row.
    const std::vector<Row> rows = {
        {"trackpad", [](auto& t) { return t.trackpad->view(); }, {"client.resetKeyboard"}},
        {"second screen", [](auto& t) { return t.secondScreen->view(); }, {"modes.dismissSecondScreenMode(false)"}},
        {"camera", [](auto& t) { return t.camera->view(); }, {"modes.dismissCameraMode(false)"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.overlay);
        host.reset();
        controller.reset();
        storeToken();
        keychain.set("desk-1", MainViewController::activeDesktopIdKey);
        start();
        auto overlay = r.view(*this);
        overlay->setHidden(false);
        overlay->setAlpha(1);
        // Portrait is set first so the later landscape check shows that closing the trackpad
        // changed it.
        quorvellan::AppDelegate::setSupportedOrientations(platform::InterfaceOrientationMask::portrait);
        log->clear();
        // Revokes the pairing while the overlay is up.
        controller->companionClientNeedsPairing(*client);
        std::vector<std::string> got;
        for (const auto& e : *log)
            if (e.starts_with("modes.dismiss") || e == "client.resetKeyboard" || e.starts_with("client.trackpadMode") ||
                e.starts_with("client.send"))
                got.push_back(e);
        EXPECT_EQ(got, r.expected);
        EXPECT_EQ(controller->connectionStatus(), "PAIR AGAIN");
        EXPECT_EQ(controller->statusLabel()->text(), "PAIR AGAIN");
        EXPECT_FALSE(controller->pairScrollView()->isHidden());
        // The trackpad row additionally checks the hidden state, alpha, paging and orientation.
        if (std::string(r.overlay) == "trackpad") {
            EXPECT_TRUE(overlay->isHidden());
            EXPECT_EQ(overlay->alpha(), 0);
            EXPECT_TRUE(controller->pager()->isScrollEnabled());
            EXPECT_EQ(quorvellan::AppDelegate::supportedOrientations(), platform::InterfaceOrientationMask::landscape);
        }
        // The orientation state lives on AppDelegate, outside the controller, so it is reset
        // before the next row.
        quorvellan::AppDelegate::resetOrientationState();
    }
    // Demo mode: a revocation changes nothing.
    controller->setDemoMode(true);
    storeToken();
    controller->companionClientNeedsPairing(*client);
    EXPECT_TRUE(item(MainViewController::tokenKey));
}

} // namespace
} // namespace qvtest

namespace qvtest {
namespace {

TEST_F(PairingLogic, TryAgainSearchesAfreshAndReconnectsNow) {
    storeToken();
    start();
    // A stale id is inserted to show that Try Again empties the probed set.
    controller->recoveryProbeIds().insert("stale");
    controller->connectionRecoveryButton()->sendActions(platform::ControlEvent::touchUpInside);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "Connection lost");
    EXPECT_EQ(alert()->message(), "Tolvaren cannot reach the paired computer.");
    log->clear();
    choose("Try Again");
    EXPECT_TRUE(controller->recoveryProbeIds().empty());
    // The browser is stopped before it is started, then a connection is requested at once; nothing
    // else is logged.
    EXPECT_EQ(*log, (std::vector<std::string>{"browser.stop", "browser.start", "client.ensureConnected(true)"}));
    // The token is kept.
    EXPECT_EQ(item(MainViewController::tokenKey), "tok-1");
}

TEST_F(PairingLogic, FreshInstallWipeAndRelaunch) {
    // First launch after reinstalling, a stale list but no token: list and active id go, the marker
    // is set.
    defaults->setBool(MainViewController::installPairingMarkerKey, false);
    keychain.set("desk-A", MainViewController::activeDesktopIdKey);
    trusted.save({"desk-A", "A", "http://10.0.0.5:4177", "tok-A", std::nullopt});
    start();
    EXPECT_FALSE(item(MainViewController::activeDesktopIdKey));
    EXPECT_TRUE(trusted.allCredentials().empty());
    // The marker is set, so the next launch skips the wipe.
    EXPECT_TRUE(defaults->getBool(MainViewController::installPairingMarkerKey));

    // A relaunch removes nothing, even a token without a list.
    host.reset();
    controller.reset();
    storeToken();
    start();
    EXPECT_EQ(item(MainViewController::tokenKey), "tok-1");
    // Exactly one session client is made from the stored server and token on relaunch.
    EXPECT_EQ(count("makeSessionClient(http://10.0.0.5:4177,tok-1)"), 1u);
}

TEST_F(PairingLogic, MigrationMatchesHostAndPortOnly) {
    struct Row {
        const char* name;
        const char* server;
        std::optional<std::string> fingerprint;
        std::vector<std::string> candidates;
        std::optional<std::string> endpoint; // nothing: no migration
    };
    // A bare server gains port 4177 and matches a candidate whose host differs only in case. Port
    // 4180 is a different address, so nothing is adopted. A non-empty fingerprint makes the
    // credential url https on port 4180, an empty one counts as none, and an unparseable server
    // migrates nothing.
    const std::vector<Row> rows = {
        // Only the id is adopted: the credential keeps the stored address, not the desktop's best one.
        {"bare host in other case", "DESK.local", std::nullopt, {"http://192.168.1.9:4177", "http://desk.local:4177"},
         "http://DESK.local:4177"},
        {"secure port is another address", "desk.local", std::nullopt, {"http://desk.local:4180"}, std::nullopt},
        {"with a fingerprint", "http://desk.local:4177", "ff", {"http://192.168.1.9:4177", "http://desk.local:4177"},
         "https://desk.local:4180"},
        {"an empty fingerprint is none", "http://desk.local:4177", "", {"http://192.168.1.9:4177", "http://desk.local:4177"},
         "http://desk.local:4177"},
        {"unparseable server", "::", std::nullopt, {"http://desk.local:4177"}, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        host.reset();
        controller.reset();
        trusted.removeAll();
        // Removing the active id is what lets migration run at all.
        keychain.remove(MainViewController::activeDesktopIdKey);
        keychain.remove(kFingerprintKey);
        storeToken("tok-M", r.server);
        // An empty fingerprint is still written, so the row shows that an empty item is ignored.
        if (r.fingerprint) keychain.set(*r.fingerprint, kFingerprintKey);
        start();
        publish({desktop("desk-M", "Migrated", r.candidates)});
        // Rows without an endpoint expect no active id and no credential.
        if (!r.endpoint) {
            EXPECT_FALSE(item(MainViewController::activeDesktopIdKey));
            EXPECT_TRUE(trusted.allCredentials().empty());
            continue;
        }
        EXPECT_EQ(item(MainViewController::activeDesktopIdKey), "desk-M");
        auto c = trusted.credential("desk-M");
        ASSERT_TRUE(c);
        EXPECT_EQ(c->url, *r.endpoint);
        EXPECT_EQ(c->token, "tok-M");
        // The credential carries the fingerprint only when it is non-empty.
        EXPECT_EQ(c->certificateSha256, r.fingerprint && !r.fingerprint->empty() ? r.fingerprint : std::nullopt);
        EXPECT_EQ(item(MainViewController::serverKey), r.server); // the server item is left alone
        // The active name comes from the announced desktop.
        EXPECT_EQ(controller->activeDesktopName(), "Migrated");
    }
}

} // namespace
} // namespace qvtest
