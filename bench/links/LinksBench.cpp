// Costs of the local links, each next to its floor measured in the same run:
//  - one trackpad move from sendBinary to the datagram on the wire, against one bare OpenSSL
//    AES-256-GCM seal of the same 40 bytes (30 authenticated + 10 encrypted) plus one send on a
//    connected UDP socket;
//  - the cable's media throughput on loopback, against a plain blocking write loop of the same frames.
#include "Quorvellan/links/CableTransport.hpp"
#include "Quorvellan/links/TrackpadUdpClient.hpp"
#include "bench/support/BenchRun.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <openssl/evp.h>

#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

using namespace quorvellan;
namespace asio = boost::asio;

namespace {

const char* kSessionId = "EBESExQVFhcYGRobHB0eHw==";
const char* kKey = "AwoRGB8mLTQ7QklQV15lbHN6gYiPlp2kq7K5wMfO1dw=";
const char* kPrefix = "obLD1A==";

platform::MainLoop& loop() {
    static platform::MainLoop& l = platform::MainLoop::main();
    return l;
}

// A UDP sink on loopback; datagrams that overflow its buffer are dropped by the kernel, which costs
// the sender nothing extra.
struct UdpSink {
    asio::io_context io;
    asio::ip::udp::socket socket{io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    std::uint16_t port() { return socket.local_endpoint().port(); }
};

void BM_TrackpadMove_Lane(benchmark::State& state) {
    UdpSink sink;
    auto lane = TrackpadUdpClient::create(TrackpadUdpClient::Variant::modern);
    lane->configureSecure(*platform::Url::parse("http://127.0.0.1:4177"), kSessionId, kKey, kPrefix, sink.port());
    loop().runUntil([&] { return lane->isReady(); }, platform::Seconds(5));
    std::uint64_t seq = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lane->sendBinary(TrackpadUdpClient::EventKind::move, ++seq, 1.5f, -2.0f, 1, 0));
    }
    lane->cancel();
}
BENCHMARK(BM_TrackpadMove_Lane);

void BM_TrackpadMove_Floor(benchmark::State& state) {
    UdpSink sink;
    asio::io_context io;
    asio::ip::udp::socket s(io);
    s.connect(asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), sink.port()));
    std::uint8_t key[32] = {3}, nonce[12] = {1}, datagram[56] = {'Q', 'V', 'T', '3'};
    std::uint64_t seq = 0;
    int len = 0;
    for (auto _ : state) {
        ++seq;
        std::memcpy(nonce + 4, &seq, 8);
        std::memcpy(datagram + 22, &seq, 8);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
        EVP_EncryptUpdate(ctx, nullptr, &len, datagram, 30);
        EVP_EncryptUpdate(ctx, datagram + 30, &len, datagram + 40, 10);
        EVP_EncryptFinal_ex(ctx, datagram + 40, &len);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, datagram + 40);
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(::send(s.native_handle(), datagram, sizeof datagram, MSG_DONTWAIT));
    }
}
BENCHMARK(BM_TrackpadMove_Floor);

constexpr std::size_t kMediaFrame = 100'000;

// Reads and discards everything until the peer closes.
std::thread drain(asio::ip::tcp::socket& s, std::atomic<std::size_t>& total) {
    return std::thread([&s, &total] {
        std::vector<std::uint8_t> buf(1 << 20);
        boost::system::error_code ec;
        for (;;) {
            auto n = s.read_some(asio::buffer(buf), ec);
            if (ec) return;
            total += n;
        }
    });
}

void BM_CableMedia_Link(benchmark::State& state) {
    CableTransport::Options o;
    o.port = 0;
    o.bindAddresses = {"127.0.0.1"};
    auto cable = CableTransport::create(o);
    cable->start();
    loop().runUntil([&] { return !cable->listeningEndpoints().empty(); }, platform::Seconds(5));
    asio::io_context io;
    asio::ip::tcp::socket desktop(io);
    desktop.connect(cable->listeningEndpoints().front());
    while (!cable->isConnected()) std::this_thread::yield();
    std::atomic<std::size_t> received{0};
    auto reader = drain(desktop, received);
    // One encoded frame, shared with the link like an encoder's output: written without a copy.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(kMediaFrame, 0x5A);
    std::memcpy(bytes->data(), "TVMP", 4);
    std::shared_ptr<const std::vector<std::uint8_t>> frame = bytes;
    std::size_t sent = 0, refused = 0;
    for (auto _ : state) {
        // The producer keeps offering the frame until the in-flight budget takes it.
        while (!cable->sendData(frame)) {
            ++refused;
            // Back off briefly rather than hammer the link's queue, which also has to release the
            // budget as the writes complete.
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        sent += frame->size() + 4;
    }
    state.counters["refusedPerFrame"] = static_cast<double>(refused) / static_cast<double>(state.iterations());
    while (received < sent) std::this_thread::yield();
    state.SetBytesProcessed(static_cast<std::int64_t>(sent));
    cable->stop();
    reader.join();
    cable.reset();
}
BENCHMARK(BM_CableMedia_Link)->UseRealTime();

void BM_CableMedia_PlainWrite(benchmark::State& state) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    asio::ip::tcp::socket desktop(io), phone(io);
    desktop.connect(acceptor.local_endpoint());
    acceptor.accept(phone);
    phone.set_option(asio::ip::tcp::no_delay(true));
    std::atomic<std::size_t> received{0};
    auto reader = drain(desktop, received);
    std::vector<std::uint8_t> frame(kMediaFrame + 4, 0x5A);
    auto n = static_cast<std::uint32_t>(kMediaFrame);
    frame[0] = n >> 24, frame[1] = n >> 16, frame[2] = n >> 8, frame[3] = n;
    std::size_t sent = 0;
    for (auto _ : state) {
        asio::write(phone, asio::buffer(frame));
        sent += frame.size();
    }
    while (received < sent) std::this_thread::yield();
    state.SetBytesProcessed(static_cast<std::int64_t>(sent));
    phone.shutdown(asio::ip::tcp::socket::shutdown_both);
    phone.close();
    reader.join();
}
BENCHMARK(BM_CableMedia_PlainWrite)->UseRealTime();

// Prints the cable's media throughput as a share of the plain write loop's.
class MediaRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            auto rate = r.counters.find("bytes_per_second");
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && rate != r.counters.end())
                bytesPerSecond_[r.run_name.function_name] = rate->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double link = bytesPerSecond_["BM_CableMedia_Link"], plain = bytesPerSecond_["BM_CableMedia_PlainWrite"];
        if (link > 0 && plain > 0)
            std::printf("\ncable media: link %.0f MB/s, plain write loop %.0f MB/s: %.2fx of the plain loop (goal >= 0.9x)\n",
                        link / 1e6, plain / 1e6, link / plain);
    }

private:
    std::map<std::string, double> bytesPerSecond_;
};

} // namespace

int main(int argc, char** argv) {
    loop(); // the main loop belongs to this thread
    MediaRatioReporter reporter;
    return qvbench::run(argc, argv, &reporter);
}
