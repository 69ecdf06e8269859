/*
 * Tests how the cable listener's port is chosen: the stored preference is used only when it is an
 * integer from 0 to 65535, and any other value falls back to 4179. An explicit port in the
 * client's options takes precedence over the preference, and 0 from either source gives an
 * ephemeral port.
 */
#include "Quorvellan/session/CompanionClient.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/net/PathMonitor.hpp"

#include <gtest/gtest.h>

using quorvellan::CompanionClient;

namespace {

TEST(CablePortPreference, ReadsOnlyAWholeNumberInRange) {
    struct Case {
        const char* name;
        std::function<void(platform::Defaults&)> store;
        std::uint16_t expected;
    };
    // The key is kept as a local string so that the case lambdas below can capture it by reference
    // for the whole loop.
    const std::string key(CompanionClient::kCablePortDefaultsKey);
    const Case cases[] = {
        {"absent", [](platform::Defaults&) {}, 4179},
        {"a port", [&](platform::Defaults& d) { d.setInteger(key, 5123); }, 5123},
        {"zero is ephemeral", [&](platform::Defaults& d) { d.setInteger(key, 0); }, 0},
        {"highest", [&](platform::Defaults& d) { d.setInteger(key, 65535); }, 65535},
        {"too large", [&](platform::Defaults& d) { d.setInteger(key, 65536); }, 4179},
        {"negative", [&](platform::Defaults& d) { d.setInteger(key, -1); }, 4179},
        {"a text", [&](platform::Defaults& d) { d.setString(key, "5123"); }, 4179},
    };
    for (const auto& c : cases) {
        // Each case gets fresh in-memory defaults, so no value stored by one case carries over
        // into the next.
        auto d = platform::Defaults::inMemory();
        c.store(*d);
        EXPECT_EQ(CompanionClient::cablePortFromDefaults(*d), c.expected) << c.name;
    }
}

// The listener takes the preference when the owner does not choose a port, and the owner's choice
// when it does.
TEST(CablePortPreference, TheListenerBindsWhereThePreferenceSays) {
    // The virtual clock lets runUntil drive the loop, with its five-second limit as the bound on
    // each wait.
    platform::MainLoop& loop = platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
    auto defaults = platform::Defaults::inMemory();
    // A preference of 0 asks for an ephemeral port, so the first client, which is given no port,
    // should not land on kCablePort.
    defaults->setInteger(CompanionClient::kCablePortDefaultsKey, 0);
    auto make = [&](std::optional<std::uint16_t> port) {
        CompanionClient::Options options;
        options.cablePort = port;
        options.cableBindAddresses = std::vector<std::string>{"127.0.0.1"};
        options.pathMonitor = std::make_unique<platform::FakePathMonitor>();
        options.defaults = defaults;
        options.deviceName = [] { return std::string("Test Phone"); };
        options.storedFingerprint = [] { return std::optional<std::string>(); };
        return CompanionClient::create(*platform::Url::parse("http://127.0.0.1:9"), std::nullopt, std::nullopt,
                                       std::move(options));
    };
    auto first = make(std::nullopt);
    // The reported port stays 0 until the listener is bound, so this waits for the bind to finish.
    ASSERT_TRUE(loop.runUntil([&] { return first->cableListeningPort() != 0; }, platform::Seconds(5)));
    const std::uint16_t ephemeral = first->cableListeningPort();
    EXPECT_NE(ephemeral, CompanionClient::kCablePort);

    // An explicit port wins over the preference: told 0 while the preference says 4179, the
    // listener takes an ephemeral port.
    defaults->setInteger(CompanionClient::kCablePortDefaultsKey, 4179);
    auto second = make(std::uint16_t(0));
    ASSERT_TRUE(loop.runUntil([&] { return second->cableListeningPort() != 0; }, platform::Seconds(5)));
    EXPECT_NE(second->cableListeningPort(), CompanionClient::kCablePort);
    // Both clients are released before runPending, so teardown work they post to the loop runs
    // before the test ends.
    first.reset();
    second.reset();
    loop.runPending();
}

} // namespace
