#pragma once
// Who is at the other end of a TCP connection that comes from this machine.
//
// SO_PEERCRED answers only for Unix-domain sockets: on a TCP socket Linux reports pid 0 and uid -1.
// The kernel's socket diagnostics (NETLINK_SOCK_DIAG, as `ss` uses them) do know the owner of the
// peer's socket when that socket lives on this machine: the user id the socket was created under and
// its inode, from which the process holding it can be found in /proc.
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <optional>

namespace platform {

struct PeerCredentials {
    std::uint32_t uid = 0;   // the user the peer's socket was created as
    std::uint64_t inode = 0; // the peer socket's inode (0: unknown)
    std::optional<std::int32_t> pid; // the process holding it, when looked up and visible
};

// The credentials of the local socket whose address is `peer` and whose remote address is `local`
// (the two ends of an accepted connection, as the accepting side sees them). Nothing when no socket
// of this machine (this network namespace) matches, or the kernel does not answer.
std::optional<PeerCredentials> tcpPeerCredentials(const boost::asio::ip::tcp::endpoint& local,
                                                  const boost::asio::ip::tcp::endpoint& peer);

// The process that holds the socket with this inode. Nothing when none is found; without privilege
// the descriptors of another user's processes cannot be read, so their sockets are not found.
std::optional<std::int32_t> processHoldingSocket(std::uint64_t inode);

} // namespace platform
