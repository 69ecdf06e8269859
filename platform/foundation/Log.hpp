#pragma once
// One log sink for the whole process: single lines, each starting with its component's tag
// ("Quorvellan ...", "[TolvarenCamera] ..."). Standard output by default; tests capture the lines.
// Never pass a secret here: no token, URL with a query, header, body or clipboard text.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Log {
public:
    static void line(std::string_view text);
    // Replaces the sink; returns the previous one. An empty sink restores standard output.
    using Sink = std::function<void(std::string_view)>;
    static Sink setSink(Sink sink);
};

// Collects every log line written while it lives (and still forwards nothing to stdout).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;

private:
    struct State;
    std::shared_ptr<State> state_;
    Log::Sink previous_;
};

} // namespace platform
