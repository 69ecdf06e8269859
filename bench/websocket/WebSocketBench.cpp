// Our WebSocket client against a Boost.Beast client, in the same run, against the same Beast server
// on loopback: receive throughput of 64 KiB binary messages, and the round trip of a 64-byte echo.
#include "Quorvellan/session/WebSocketClient.hpp"
#include "platform/loop/MainLoop.hpp"
#include "tests/support/beast/BeastWebSocketServer.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono_literals;
// Each burst is 256 * 64 KiB = 16 MiB, the figure SetBytesProcessed reports per iteration.
constexpr std::size_t kMessageBytes = 64 * 1024;
constexpr int kMessagesPerBurst = 256;

// "stream N" asks for N binary messages of 64 KiB; anything else is echoed.
qvtest::BeastWebSocketServer& server() {
    // Started once, on the first call, and allocated but never deleted, so the server outlives
    // every benchmark and client in the process.
    static auto* s = [] {
        auto* srv = new qvtest::BeastWebSocketServer();
        // One shared payload of 65536 'q' bytes is reused for every streamed message.
        auto payload = std::make_shared<const std::string>(kMessageBytes, 'q');
        srv->onMessage = [payload](qvtest::WebSocketSession& session, const qvtest::WebSocketMessage& m) {
            // rfind with position 0 only matches at the start, so this tests for the "stream "
            // prefix. The count is then read from offset 7. Binary frames are echoed as binary and
            // other text as text.
            if (!m.binary && m.payload.rfind("stream ", 0) == 0) {
                int n = std::stoi(m.payload.substr(7));
                for (int i = 0; i < n; ++i) session.sendBinary(payload);
            } else if (m.binary) {
                session.sendBinary(m.payload);
            } else {
                session.sendText(m.payload);
            }
        };
        srv->start();
        return srv;
    }();
    return *s;
}

struct Counter : quorvellan::WebSocketClientDelegate {
    int opens = 0, closes = 0;
    std::size_t messages = 0, bytes = 0;
    void webSocketDidOpen(quorvellan::WebSocketClient&) override { ++opens; }
    void webSocketDidCloseWithError(quorvellan::WebSocketClient&, const std::optional<quorvellan::WebSocketCloseError>&) override {
        ++closes;
    }
    void webSocketDidReceiveText(quorvellan::WebSocketClient&, const std::string& t) override {
        ++messages;
        bytes += t.size();
    }
    void webSocketDidReceiveData(quorvellan::WebSocketClient&, const std::vector<std::uint8_t>& d) override {
        ++messages;
        bytes += d.size();
    }
};

struct OurClient {
    // Each client installs a new main loop on the system clock, because socket I/O runs in real
    // time.
    platform::MainLoop& loop = platform::MainLoop::installForTesting(std::make_shared<platform::SystemClock>());
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    std::shared_ptr<quorvellan::WebSocketClient> client;
    bool ok = false;
    OurClient() {
        auto url = platform::Url::parse("ws://127.0.0.1:" + std::to_string(server().port()) + "/ws");
        client = std::make_shared<quorvellan::WebSocketClient>(*url, std::nullopt);
        client->setDelegate(counter);
        client->connect();
        // Waits up to 5 seconds for either callback. ok is true only when exactly one open was
        // seen.
        ok = loop.runUntil([&] { return counter->opens + counter->closes > 0; }, 5s) && counter->opens == 1;
    }
    // Runs the main loop's io_context the way the app's run loop does, until n messages are in.
    bool waitMessages(std::size_t n) {
        // A 30-second budget. run_one_for runs at most one handler and waits at most 100 ms, so
        // the deadline is checked often.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (counter->messages < n && !counter->closes) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.io().run_one_for(100ms);
        }
        // A close counts as failure even when the wanted message count was already reached.
        return counter->closes == 0;
    }
};

struct BeastClient {
    boost::asio::io_context io;
    // A blocking stream on its own io_context; its synchronous calls need no run loop.
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws{io};
    boost::beast::flat_buffer buffer;
    BeastClient() {
        boost::asio::ip::tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"), server().port());
        ws.next_layer().connect(ep);
        // Turns off Nagle's algorithm, so the 64-byte echo is sent at once instead of waiting to
        // be merged.
        ws.next_layer().set_option(boost::asio::ip::tcp::no_delay(true));
        // Allows messages up to 8 MiB (8 << 20), well above the 64 KiB streamed here.
        ws.read_message_max(8u << 20);
        ws.handshake("127.0.0.1:" + std::to_string(server().port()), "/ws");
    }
    std::size_t readOne() {
        // Empties the buffer first so it holds only the next message. Returns that message's size
        // in bytes.
        buffer.consume(buffer.size());
        return ws.read(buffer);
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // For an even count this takes the upper middle value. An empty vector gives 0.
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_Receive64KiB_Ours(benchmark::State& state) {
    OurClient c;
    if (!c.ok) return state.SkipWithError("no connection");
    for (auto _ : state) {
        // The target is based on the count before the request, so messages already counted do not
        // affect the wait.
        std::size_t target = c.counter->messages + kMessagesPerBurst;
        c.client->sendText("stream " + std::to_string(kMessagesPerBurst));
        if (!c.waitMessages(target)) return state.SkipWithError("stalled");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMessagesPerBurst * kMessageBytes);
}

void BM_Receive64KiB_Beast(benchmark::State& state) {
    BeastClient c;
    for (auto _ : state) {
        // The command must go out as a text frame to match the server's "stream " branch. The echo
        // benchmark sets binary on the same kind of stream.
        c.ws.text(true);
        c.ws.write(boost::asio::buffer("stream " + std::to_string(kMessagesPerBurst)));
        for (int i = 0; i < kMessagesPerBurst; ++i) benchmark::DoNotOptimize(c.readOne());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMessagesPerBurst * kMessageBytes);
}

void BM_Echo64B_Ours(benchmark::State& state) {
    OurClient c;
    if (!c.ok) return state.SkipWithError("no connection");
    std::vector<std::uint8_t> payload(64, 0x5A);
    std::vector<double> samples;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::size_t target = c.counter->messages + 1;
        c.client->sendData(payload);
        if (!c.waitMessages(target)) return state.SkipWithError("stalled");
        // One sample per round trip, in microseconds, from just before sending until the echo is
        // counted.
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["median_us"] = median(samples);
}

void BM_Echo64B_Beast(benchmark::State& state) {
    BeastClient c;
    std::string payload(64, 'Z');
    std::vector<double> samples;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        c.ws.binary(true);
        c.ws.write(boost::asio::buffer(payload));
        benchmark::DoNotOptimize(c.readOne());
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["median_us"] = median(samples);
}

// Real time is reported, because the thread spends most of each iteration waiting on the socket
// rather than using the CPU.
BENCHMARK(BM_Receive64KiB_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Receive64KiB_Beast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Echo64B_Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Echo64B_Beast)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
