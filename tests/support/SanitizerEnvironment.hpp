#pragma once
// Tests that start a program with an environment of their own still hand it the sanitizer settings
// they run under (suppressions, leak checking): those belong to the test run, not to the program.
#include <cstdlib>
#include <string>
#include <vector>

namespace qvtest {

inline void passSanitizerSettings(std::vector<std::string>& env) {
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "SDL_FRAMEBUFFER_ACCELERATION"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
}

} // namespace qvtest
