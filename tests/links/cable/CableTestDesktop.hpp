#pragma once
// The desktop's side of the cable on loopback: connects to the phone's listener, writes raw bytes
// (frames or deliberately broken ones) and collects the frames the phone sends, on the main loop.
#include "platform/loop/MainLoop.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <string>
#include <vector>

namespace testdesktop {

using Bytes = std::vector<std::uint8_t>;

inline Bytes frame(const Bytes& payload) {
    auto n = static_cast<std::uint32_t>(payload.size());
    Bytes out(4 + payload.size());
    out[0] = static_cast<std::uint8_t>(n >> 24);
    out[1] = static_cast<std::uint8_t>(n >> 16);
    out[2] = static_cast<std::uint8_t>(n >> 8);
    out[3] = static_cast<std::uint8_t>(n);
    std::copy(payload.begin(), payload.end(), out.begin() + 4);
    return out;
}
inline Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline Bytes lengthOnly(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n)};
}

class CableDesktop {
public:
    using tcp = boost::asio::ip::tcp;
    explicit CableDesktop(std::uint16_t port, const char* address = "127.0.0.1")
        : socket_(platform::MainLoop::main().io()) {
        socket_.connect(tcp::endpoint(boost::asio::ip::make_address(address), port));
        socket_.set_option(tcp::no_delay(true));
    }
    // Blocking: the phone reads on its own thread.
    void write(const Bytes& b) { boost::asio::write(socket_, boost::asio::buffer(b)); }
    void startReading() {
        if (reading_) return;
        reading_ = true;
        readMore();
    }
    bool closedByPhone() const { return closed_; }
    // Complete frames received so far (payloads).
    std::vector<Bytes> frames() const {
        std::vector<Bytes> out;
        forEachFrame([&](std::span<const std::uint8_t> payload) { out.emplace_back(payload.begin(), payload.end()); });
        return out;
    }
    // How many of them start with `prefix`, counted where they lie (a poll that copied every frame
    // would grow with the stream).
    std::size_t countFrames(std::string_view prefix) const {
        std::size_t n = 0;
        forEachFrame([&](std::span<const std::uint8_t> payload) {
            n += payload.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), payload.begin());
        });
        return n;
    }
    std::size_t bytesReceived() const { return inbound_.size(); }
    tcp::socket& socket() { return socket_; }

private:
    template <typename F>
    void forEachFrame(F&& fn) const {
        std::size_t i = 0;
        while (inbound_.size() - i >= 4) {
            std::uint32_t n = std::uint32_t(inbound_[i]) << 24 | std::uint32_t(inbound_[i + 1]) << 16 |
                              std::uint32_t(inbound_[i + 2]) << 8 | inbound_[i + 3];
            if (inbound_.size() - i - 4 < n) break;
            fn(std::span<const std::uint8_t>(inbound_.data() + i + 4, n));
            i += 4 + n;
        }
    }

    void readMore() {
        socket_.async_read_some(boost::asio::buffer(buf_), [this](const boost::system::error_code& ec, std::size_t n) {
            inbound_.insert(inbound_.end(), buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(n));
            if (ec) {
                closed_ = true;
                return;
            }
            readMore();
        });
    }

    tcp::socket socket_;
    std::array<std::uint8_t, 65536> buf_{};
    Bytes inbound_;
    bool reading_ = false;
    bool closed_ = false;
};

} // namespace testdesktop
