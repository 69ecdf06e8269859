#pragma once
// A desktop's side of the discovery probe on 127.0.0.1 and an ephemeral port: records every probe
// with the port it came from, and can answer it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace discovery_test {

class LoopbackResponder {
public:
    LoopbackResponder() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0)
            throw std::runtime_error("cannot bind the loopback responder");
        socklen_t len = sizeof sin;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sin), &len);
        port_ = ntohs(sin.sin_port);
    }
    ~LoopbackResponder() { ::close(fd_); }
    LoopbackResponder(const LoopbackResponder&) = delete;
    LoopbackResponder& operator=(const LoopbackResponder&) = delete;

    std::uint16_t port() const { return port_; }

    // Reads what has arrived; answers each probe with `reply` when set.
    void poll() {
        for (;;) {
            char buf[1500];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            auto n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) return;
            auto sourcePort = ntohs(from.sin_port);
            payloads.emplace_back(buf, static_cast<std::size_t>(n));
            if (probesByPort.find(sourcePort) == probesByPort.end()) sessionPorts.push_back(sourcePort);
            ++probesByPort[sourcePort];
            if (!reply.empty()) sendTo(sourcePort, reply);
        }
    }
    void sendTo(std::uint16_t port, const std::string& payload) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(fd_, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    int totalProbes() const { return static_cast<int>(payloads.size()); }

    std::string reply;
    std::vector<std::string> payloads;
    std::vector<std::uint16_t> sessionPorts; // source ports in order of first probe: one per session
    std::map<std::uint16_t, int> probesByPort;

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace discovery_test
