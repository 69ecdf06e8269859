#include "Quorvellan/input/DesktopPlatform.hpp"

namespace quorvellan {

std::string DesktopPlatform::lowercased(std::string_view platform) {
    std::string out(platform);
    // ASCII only: every name the desktop sends is ASCII, and bytes above 127 stay as they are.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool DesktopPlatform::supportsThreeFingerDrag(std::string_view platform) {
    std::string lower = lowercased(platform);
    return mentionsMac(lower) || mentionsWindows(lower) || isExactlyLinux(lower);
}

std::string DesktopPlatform::keyboardTablePlatform(std::string_view platform) {
    std::string lower = lowercased(platform);
    if (isExactlyWindows(lower) || isExactlyLinux(lower)) return lower;
    return "macos";
}

} // namespace quorvellan
