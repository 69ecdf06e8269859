#pragma once
// What teardown tests watch: the descriptors the process holds, and effects that land on threads a
// test cannot join (a queue or link destroyed from its own thread finishes releasing there).
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <thread>

namespace qvtest {

inline std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n - 1; // the iterator's own
}

// Polls until pred holds, for at most ten seconds; false if it never did.
inline bool eventually(const std::function<bool()>& pred) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace qvtest
