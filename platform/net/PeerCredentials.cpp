/*
 * Identifies the local socket and process on the far end of a TCP connection. tcpPeerCredentials
 * sends one exact-match sock_diag request and takes the user id and inode from the first matching
 * reply. The pid field is left empty. processHoldingSocket maps that inode to a pid by scanning
 * /proc descriptor links.
 */
#include "platform/net/PeerCredentials.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {

namespace {

// Closes the descriptor on every path out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Zero-fills all four words, then copies 4 bytes for IPv4 or 16 for IPv6, as inet_diag expects.
bool putAddress(const boost::asio::ip::address& a, __be32 (&out)[4]) {
    std::memset(out, 0, sizeof out);
    if (a.is_v4()) {
        const auto bytes = a.to_v4().to_bytes();
        std::memcpy(out, bytes.data(), bytes.size());
        return true;
    }
    if (a.is_v6()) {
        const auto bytes = a.to_v6().to_bytes();
        std::memcpy(out, bytes.data(), bytes.size());
        return true;
    }
    return false;
}

} // namespace

std::optional<PeerCredentials> tcpPeerCredentials(const boost::asio::ip::tcp::endpoint& local,
                                                  const boost::asio::ip::tcp::endpoint& peer) {
    // Both ends must share one family, because the request carries a single sdiag_family.
    if (local.address().is_v4() != peer.address().is_v4()) return std::nullopt;
    Descriptor nl{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (nl.fd < 0) return std::nullopt;
    // The kernel answers at once; the limit only keeps a wedged answer from holding the caller.
    timeval limit{1, 0};
    ::setsockopt(nl.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST; // one exact socket, not a dump
    message.header.nlmsg_seq = 1;
    auto& r = message.request;
    r.sdiag_family = peer.address().is_v4() ? AF_INET : AF_INET6;
    r.sdiag_protocol = IPPROTO_TCP;
    // All TCP states are accepted, so a connection in any state still matches.
    r.idiag_states = ~0u;
    // The socket sought is the peer's: its source is the peer's address, its destination ours.
    r.id.idiag_sport = htons(peer.port());
    r.id.idiag_dport = htons(local.port());
    if (!putAddress(peer.address(), r.id.idiag_src) || !putAddress(local.address(), r.id.idiag_dst))
        return std::nullopt;
    // No cookie, so the kernel matches by addresses and ports alone.
    r.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(nl.fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::nullopt;

    alignas(nlmsghdr) std::array<char, 8192> buffer{};
    const ssize_t n = ::recv(nl.fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) return std::nullopt;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        // An error or done message means no socket matched.
        if (h->nlmsg_type == NLMSG_ERROR || h->nlmsg_type == NLMSG_DONE) return std::nullopt;
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
        const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        // Only the first well-sized reply is used.
        return PeerCredentials{m->idiag_uid, m->idiag_inode};
    }
    return std::nullopt;
}

std::optional<std::int32_t> processHoldingSocket(std::uint64_t inode) {
    // Inode 0 means unknown, so nothing is scanned.
    if (inode == 0) return std::nullopt;
    namespace fs = std::filesystem;
    // Example: inode 12345 gives the link text socket:[12345].
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    std::error_code ec;
    for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
        const std::string name = proc->path().filename().string();
        // Only numeric entries are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fdError;
        // A directory that cannot be listed ends only its own loop, so other processes are still
        // searched.
        for (fs::directory_iterator fd(proc->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            std::error_code linkError;
            // A failed readlink yields an empty path, which never matches.
            if (fs::read_symlink(fd->path(), linkError).native() == wanted)
                return static_cast<std::int32_t>(std::strtol(name.c_str(), nullptr, 10));
        }
    }
    return std::nullopt;
}

} // namespace platform
