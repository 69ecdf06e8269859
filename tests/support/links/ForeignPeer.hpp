#pragma once
// A cable peer in a process of its own, optionally running as another user: a forked child that
// drops to that user (root only) before it connects to a loopback port, writes what it is given,
// and reads until the first whole frame arrives, the other side closes, or its time is up. What it
// read comes back to the test through a pipe.
//
// The test process has threads (main loop, queues), so the child makes system calls only, with every
// buffer prepared before the fork.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvtest {

// The id of "nobody", when the machine has that user.
inline std::optional<std::uint32_t> nobodyUid() {
    if (const passwd* p = ::getpwnam("nobody")) return p->pw_uid;
    return std::nullopt;
}

// Why a test that needs another user cannot run here, or nothing when it can.
inline std::optional<std::string> foreignPeerUnavailable() {
    if (::geteuid() != 0) return "needs root to start a peer as another user (setuid)";
    if (!nobodyUid()) return "this machine has no user \"nobody\"";
    return std::nullopt;
}

class ForeignPeer {
public:
    // Starts the child now. `uid`: the user to become, or nothing to stay the test's own user.
    // `connections`: how many times in a row the same process connects (each time as described).
    // `holdMillis`: how long a connection stays open after its first whole frame (what it sent may
    // still be on its way to the other side's handlers).
    ForeignPeer(std::uint16_t port, std::optional<std::uint32_t> uid, std::vector<std::uint8_t> send = {},
                int connections = 1, int readMillis = 3000, int holdMillis = 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<std::uint8_t> buffer(65536);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            if (uid) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0) ::_exit(3);
            }
            std::size_t got = 0;
            for (int round = 0; round < connections; ++round) {
                const int s = ::socket(AF_INET, SOCK_STREAM, 0);
                if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) ::_exit(4);
                if (!send.empty()) (void)::send(s, send.data(), send.size(), MSG_NOSIGNAL);
                const std::size_t first = got;
                long until = readMillis;
                bool whole = false;
                timespec start{};
                ::clock_gettime(CLOCK_MONOTONIC, &start);
                for (;;) {
                    timespec now{};
                    ::clock_gettime(CLOCK_MONOTONIC, &now);
                    const long elapsed =
                        (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
                    if (elapsed >= until) break;
                    pollfd p{s, POLLIN, 0};
                    if (::poll(&p, 1, static_cast<int>(until - elapsed)) <= 0) break;
                    const ssize_t n = ::recv(s, buffer.data() + got, buffer.size() - got, 0);
                    if (n <= 0) break;
                    got += static_cast<std::size_t>(n);
                    if (got == buffer.size()) break;
                    if (!whole && got - first >= 4) {
                        const std::uint8_t* b = buffer.data() + first;
                        const std::size_t length = std::size_t(b[0]) << 24 | std::size_t(b[1]) << 16 |
                                                   std::size_t(b[2]) << 8 | b[3];
                        if (got - first >= 4 + length) { // one whole frame
                            if (holdMillis <= 0) break;
                            whole = true;
                            until = elapsed + holdMillis < until ? elapsed + holdMillis : until;
                        }
                    }
                }
                ::close(s);
            }
            (void)::write(fds[1], buffer.data(), got);
            ::_exit(0);
        }
        ::close(fds[1]);
        pipe_ = fds[0];
    }
    ~ForeignPeer() {
        if (pid_ > 0 && !finished_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (pipe_ >= 0) ::close(pipe_);
    }
    ForeignPeer(const ForeignPeer&) = delete;
    ForeignPeer& operator=(const ForeignPeer&) = delete;

    int pid() const { return pid_; }
    // True once the child has ended (without waiting); its exit code is then in exitCode().
    bool finished() {
        if (finished_ || pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            finished_ = true;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::uint8_t chunk[4096];
            ssize_t n;
            while ((n = ::read(pipe_, chunk, sizeof chunk)) > 0) received_.append(reinterpret_cast<char*>(chunk), n);
        }
        return finished_;
    }
    // 0: connected and read; 3: could not become the user; 4: could not connect.
    int exitCode() const { return exitCode_; }
    // Everything the child read.
    const std::string& received() const { return received_; }

private:
    int pid_ = -1;
    int pipe_ = -1;
    bool finished_ = false;
    int exitCode_ = -1;
    std::string received_;
};

} // namespace qvtest
