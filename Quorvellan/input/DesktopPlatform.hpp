#pragma once
// What the input surfaces read from the desktop's platform string. The string comes from the
// desktop as it likes ("macOS", "Windows 11", "linux", "freebsd", nothing at all), and each surface
// has its own rule: some match a word anywhere, some only an exact name. The rules are kept apart
// and named so that no surface borrows another's by accident.
#include <string>
#include <string_view>

namespace quorvellan {

struct DesktopPlatform {
    static std::string lowercased(std::string_view platform);

    // Plain predicates on an already lower-cased string.
    static bool mentionsMac(std::string_view lower) { return lower.find("mac") != std::string_view::npos; }
    static bool mentionsWindows(std::string_view lower) { return lower.find("windows") != std::string_view::npos; }
    static bool isExactlyLinux(std::string_view lower) { return lower == "linux"; }
    static bool isExactlyWindows(std::string_view lower) { return lower == "windows"; }

    // Trackpad: three fingers drag on macOS, Windows and exactly "linux"; any case accepted.
    static bool supportsThreeFingerDrag(std::string_view platform);
    // Trackpad: four-finger swipes become system chords on macOS and Windows only.
    static bool supportsSystemGestures(std::string_view lower) { return mentionsMac(lower) || mentionsWindows(lower); }
    // Keyboard deck: a table per exact platform name; anything unknown gets the macOS table.
    static std::string keyboardTablePlatform(std::string_view platform);
};

} // namespace quorvellan
