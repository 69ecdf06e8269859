/*
 * Supplies a pairing test base and two free helpers. url and desktop build NearbyDesktop values
 * from address text. PairingFixture re-exports the base fixture's members so table-row lambdas can
 * reach them. It feeds the fake browser's change callback, finds and triggers alert actions, reads
 * keychain items and taps nearby rows. Helpers that fire a callback or an action then run the
 * loop's pending work, so assertions made afterwards see the controller's reaction.
 */
#pragma once
// The main controller unpaired, on recording fakes, with helpers for nearby desktops and the
// pairing items.
#include "tests/app/controller/ControllerFixture.hpp"

#include "Quorvellan/session/KeychainStore.hpp"

#include "platform/ui/AlertController.hpp"

namespace qvtest {

using quorvellan::MainViewController;
using quorvellan::NearbyDesktop;

// Precondition: the text must parse, because the parse result is dereferenced directly.
inline platform::Url url(const std::string& text) { return *platform::Url::parse(text); }

inline NearbyDesktop desktop(const std::string& id, const std::string& name, std::vector<std::string> addresses) {
    // The first address becomes the primary url, and every address, the first included, is also
    // appended to candidateUrls. So desktop("d1", "S", {a, b}) yields url a and candidates {a, b}.
    // The list must not be empty because front() is read.
    NearbyDesktop d{id, name, url(addresses.front()), {}};
    for (const auto& a : addresses) d.candidateUrls.push_back(url(a));
    return d;
}

class PairingFixture : public ControllerFixture {
public:
    // Table rows act on the fixture from lambdas.
    using ControllerFixture::advance;
    using ControllerFixture::camera;
    using ControllerFixture::defaults;
    using ControllerFixture::host;
    using ControllerFixture::secondScreen;
    using ControllerFixture::start;
    using ControllerFixture::storeToken;
    using ControllerFixture::trackpad;

    using ControllerFixture::browser;
    using ControllerFixture::client;
    using ControllerFixture::controller;
    using ControllerFixture::keychain;
    using ControllerFixture::log;
    using ControllerFixture::loop;
    using ControllerFixture::trusted;

    // Keychain account under which the tests read and write the held certificate fingerprint.
    static constexpr std::string_view kFingerprintKey = quorvellan::KeychainStore::certificateSha256Account;

    void publish(const std::vector<NearbyDesktop>& list) {
        // ASSERT inside a helper returns from the helper only, so a caller keeps running after
        // this failure.
        ASSERT_TRUE(browser->onChange);
        browser->onChange(list);
        // Runs queued work so that whatever the controller dispatched in reaction has happened
        // before the caller asserts.
        loop().runPending();
    }
    platform::AlertController* alert() {
        // Null when nothing is presented or when the presented controller is not an alert.
        return dynamic_cast<platform::AlertController*>(controller->presentedViewController());
    }
    // Chooses the action with that title on the alert shown.
    void choose(const std::string& title) {
        auto* a = alert();
        ASSERT_NE(a, nullptr);
        // Only the first action whose title matches is triggered, and the loop's pending work runs
        // after it.
        for (const auto& action : a->actions())
            if (action->title() == title) {
                action->trigger();
                loop().runPending();
                return;
            }
        // Reached only when no action on the alert has that title.
        FAIL() << "no action " << title;
    }
    // nullopt when the key holds no item.
    std::optional<std::string> item(std::string_view key) const { return keychain.string(key); }
    std::shared_ptr<quorvellan::NearbyDesktopButton> row(const std::string& id) const {
        // Rows without a desktop are skipped; null means that no row has the id.
        for (const auto& r : controller->nearbyRows())
            if (r->desktop && r->desktop->id == id) return r;
        return nullptr;
    }
    void tap(const std::string& id) {
        auto r = row(id);
        ASSERT_TRUE(r);
        // Sends the touch without running the loop, so callers that need the reaction run pending
        // work themselves, as the trusted connect row does.
        r->sendActions(platform::ControlEvent::touchUpInside);
    }
};

} // namespace qvtest
