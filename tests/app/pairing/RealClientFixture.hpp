#pragma once
// The main controller over the real session client (fake path monitor, ephemeral cable port) and
// the real nearby browser over a scripted DNS-SD browser, on the virtual clock with loopback peers.
#include "tests/app/pairing/PairingFixture.hpp"
#include "tests/support/links/FakeDnsSdBrowser.hpp"
#include "tests/support/session/PairingDesktop.hpp"

#include "Quorvellan/links/NearbyDesktopBrowser.hpp"
#include "Quorvellan/session/CompanionClient.hpp"

#include "platform/net/PathMonitor.hpp"

namespace qvtest {

class RealClientFixture : public PairingFixture {
protected:
    quorvellan::MainEnvironment environment() override {
        auto env = PairingFixture::environment();
        env.makeSessionClient = [this](const platform::Url& url, std::optional<std::string> token) {
            quorvellan::CompanionClient::Options o;
            o.cablePort = 0;
            o.cableBindAddresses = std::vector<std::string>{"127.0.0.1"};
            auto monitor = std::make_unique<platform::FakePathMonitor>();
            pathMonitor = monitor.get();
            o.pathMonitor = std::move(monitor);
            o.defaults = defaults;
            o.deviceName = [] { return std::string("Test Phone"); };
            o.storedFingerprint = [this] { return keychain.string(kFingerprintKey); };
            real = quorvellan::CompanionClient::create(url, std::move(token), keychain.string(kFingerprintKey), std::move(o));
            return std::static_pointer_cast<quorvellan::SessionClient>(real);
        };
        nearby = quorvellan::NearbyDesktopBrowser::create(dnsSd, platform::BroadcastTarget{"127.0.0.1", refusedPort()});
        env.browser = std::make_shared<quorvellan::NearbyDesktopBrowserAdapter>(nearby);
        env.securePort = securePort;
        return env;
    }
    void TearDown() override {
        PairingFixture::TearDown();
        real.reset();
        nearby.reset();
    }

    // Announces a desktop with that id at 127.0.0.1 on the port.
    std::shared_ptr<discovery_test::FakeDnsSdService> announce(const std::string& serviceName, const std::string& id,
                                                               std::uint16_t port) {
        auto s = std::make_shared<discovery_test::FakeDnsSdService>(serviceName);
        dnsSd->find(s);
        s->resolved(port, {discovery_test::ipv4("127.0.0.1", port)}, std::nullopt, {"id=" + id});
        return s;
    }
    bool until(const std::function<bool()>& pred, double seconds = 5.0) {
        return loop().runUntil(pred, platform::Seconds(seconds));
    }

    // Lets that many virtual seconds pass a second at a time, with the sockets served in between,
    // so that reconnect and probe timers fire and their connections run.
    void settle(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            loop().advance(platform::Seconds(1));
            loop().runUntil([] { return false; }, platform::Seconds(0.05));
        }
    }

    std::shared_ptr<discovery_test::FakeDnsSdBrowser> dnsSd = std::make_shared<discovery_test::FakeDnsSdBrowser>();
    std::shared_ptr<quorvellan::NearbyDesktopBrowser> nearby;
    std::shared_ptr<quorvellan::CompanionClient> real;
    platform::FakePathMonitor* pathMonitor = nullptr;
    std::uint16_t securePort = 4180;
};

} // namespace qvtest
