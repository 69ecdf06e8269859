/*
 * Keeps one process-wide URL opener, an XdgUrlOpener unless another is set. It also implements
 * that opener: a URL is first checked by acceptable, then the program is started directly with the
 * URL as its only argument, and the child is reaped on a detached thread.
 */
#include "platform/device/UrlOpener.hpp"

#include "platform/foundation/Log.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <thread>

extern char** environ;

namespace platform {

namespace {
std::shared_ptr<UrlOpener>& openerSlot() {
    static std::shared_ptr<UrlOpener> o = std::make_shared<XdgUrlOpener>();
    return o;
}
} // namespace

std::shared_ptr<UrlOpener> UrlOpener::shared() { return openerSlot(); }
// Passing nullptr restores a fresh XdgUrlOpener, so shared() never returns an empty pointer.
void UrlOpener::setShared(std::shared_ptr<UrlOpener> o) { openerSlot() = o ? std::move(o) : std::make_shared<XdgUrlOpener>(); }

bool XdgUrlOpener::acceptable(const std::string& url) {
    if (url.empty() || url.front() == '-') return false;
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) return false;
    // scheme ":" with the scheme's own characters first.
    auto colon = url.find(':');
    // The scheme must start with a letter and hold at least that letter, so "foo/bar" (no colon)
    // and ":x" are both refused.
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

void XdgUrlOpener::open(const std::string& url, std::function<void(bool)> completion) {
    if (!acceptable(url)) {
        Log::line("[UrlOpener] refused a malformed URL");
        if (completion) completion(false);
        return;
    }
    std::vector<char*> argv{program_.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        Log::line("[UrlOpener] could not start " + program_);
        if (completion) completion(false);
        return;
    }
    // Reap the child off the main thread so that it never lingers as a zombie.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    // Completion runs on the caller's thread and means only that the program started, not that the
    // URL was handled.
    if (completion) completion(true);
}

} // namespace platform
