#pragma once
// A real session client on loopback whose cable a started TestDesktop has joined: where the media
// tests and benchmarks begin. Also the busy cores those benchmarks run beside.
#include "Quorvellan/session/CompanionClient.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/net/PathMonitor.hpp"
#include "tests/support/desktop/TestDesktop.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

// Null when the listener did not open or the desktop did not join within five seconds.
inline std::shared_ptr<quorvellan::CompanionClient> cableConnectedClient(platform::MainLoop& loop, TestDesktop& desktop,
                                                                         const std::string& token) {
    quorvellan::CompanionClient::Options o;
    o.cablePort = 0;
    o.cableBindAddresses = std::vector<std::string>{"127.0.0.1"};
    o.pathMonitor = std::make_unique<platform::FakePathMonitor>();
    o.defaults = platform::Defaults::inMemory();
    o.deviceName = [] { return std::string("Test Phone"); };
    o.storedFingerprint = [] { return std::optional<std::string>(); };
    auto client =
        quorvellan::CompanionClient::create(*platform::Url::parse(desktop.baseUrl()), token, std::nullopt, std::move(o));
    if (!loop.runUntil([&] { return client->cableListeningPort() != 0; }, platform::Seconds(5))) return nullptr;
    if (!desktop.cableConnect(client->cableListeningPort())) return nullptr;
    if (!loop.runUntil([&] { return client->isCableConnected(); }, platform::Seconds(5))) return nullptr;
    return client;
}

// Threads that keep cores busy until destroyed (none for a count of 0).
class BusyCores {
public:
    explicit BusyCores(int count) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                volatile std::uint64_t x = 0;
                while (running_.load(std::memory_order_relaxed)) x = x + 1;
            });
    }
    ~BusyCores() {
        running_ = false;
        for (auto& t : threads_) t.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> running_{true};
    std::vector<std::thread> threads_;
};

} // namespace qvtest
