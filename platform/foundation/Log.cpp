/*
 * Sends each log call to one process-wide sink guarded by one mutex. line flattens line breaks,
 * then hands the text to the installed sink or writes it to standard output with a newline.
 * LogCapture installs a sink that appends to shared state, and on destruction puts back the sink
 * it replaced.
 */
#include "platform/foundation/Log.hpp"

#include <cstdio>
#include <memory>
#include <mutex>

namespace platform {

namespace {
// Function-local statics are created on first use, so logging works even from other static
// initialisers.
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
Log::Sink& sink() {
    static Log::Sink s;
    return s;
}
} // namespace

void Log::line(std::string_view text) {
    // One line per call: embedded line breaks would let a caller forge extra lines.
    std::string clean(text);
    for (auto& c : clean)
        if (c == '\n' || c == '\r') c = ' ';
    std::lock_guard lock(sinkMutex());
    // The sink runs while the lock is held, so a sink must not log or call setSink itself.
    if (sink()) {
        sink()(clean);
        return;
    }
    std::fwrite(clean.data(), 1, clean.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

Log::Sink Log::setSink(Sink s) {
    std::lock_guard lock(sinkMutex());
    Sink prev = std::move(sink());
    sink() = std::move(s);
    return prev;
}

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
    auto st = state_;
    previous_ = Log::setSink([st](std::string_view l) {
        std::lock_guard lock(st->mutex);
        st->lines.emplace_back(l);
    });
}

LogCapture::~LogCapture() { Log::setSink(std::move(previous_)); }

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

bool LogCapture::contains(std::string_view fragment) const {
    std::lock_guard lock(state_->mutex);
    for (auto& l : state_->lines)
        if (l.find(fragment) != std::string::npos) return true;
    return false;
}

} // namespace platform
