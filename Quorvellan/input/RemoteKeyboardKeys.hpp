#pragma once
// The keyboard deck's key table and the pure maths of its looks: which keys exist per desktop
// platform and size, how they are placed in a deck of a given size, and how their titles are set.
// No views here, so the rules can be checked as plain tables.
#include "platform/graphics/Font.hpp"
#include "platform/graphics/Geometry.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvellan {

// The glyphs of the macOS top row and the lock key.
enum class FunctionIcon {
    brightnessDown,
    brightnessUp,
    missionControl,
    spotlight,
    dictation,
    focus,
    previous,
    playPause,
    next,
    mute,
    volumeDown,
    volumeUp,
    lock,
};
inline constexpr int kFunctionIconCount = 13;

// What a key does.
struct KeyAction {
    enum class Kind { character, key, function, modifier, caps };
    Kind kind = Kind::key;
    // character: base, shifted. key: name. function: systemKey, standardKey. modifier: name.
    std::string first;
    std::string second;

    static KeyAction character(std::string base, std::string shifted) { return {Kind::character, std::move(base), std::move(shifted)}; }
    static KeyAction key(std::string name) { return {Kind::key, std::move(name), {}}; }
    static KeyAction function(std::string systemKey, std::string standardKey) {
        return {Kind::function, std::move(systemKey), std::move(standardKey)};
    }
    static KeyAction modifier(std::string name) { return {Kind::modifier, std::move(name), {}}; }
    static KeyAction caps() { return {Kind::caps, {}, {}}; }
    friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

struct KeySpec {
    enum class LayoutRole { standard, function, arrowTop, arrowBottom };

    std::string title; // may hold two lines; may be empty
    std::optional<std::string> alternateTitle;
    double weight = 1;
    KeyAction action;
    LayoutRole layoutRole = LayoutRole::standard;
    bool edgeAligned = false;
    std::optional<FunctionIcon> functionIcon;
    std::optional<std::string> functionLabel;
    std::string accessibilityTitle;
    friend bool operator==(const KeySpec&, const KeySpec&) = default;
};

using KeyRows = std::vector<std::vector<KeySpec>>;

// The table for a platform ("macos", "windows" or "linux"; anything else reads as "macos").
KeyRows remoteKeyboardKeyRows(std::string_view platform, bool fullSized);

// Whether the text is a single ASCII letter.
bool isAsciiLetter(std::string_view s);
// Characters of a title, a line break counting as one.
int titleLength(std::string_view title);
// Sum of a row's weights, leaving out the down arrow, which shares the up arrow's column.
double rowWeight(const std::vector<KeySpec>& row);

// Placement of every key for a deck of the given size, row by row, made integral.
struct KeyboardMetrics {
    double horizontalMargin = 0, verticalMargin = 0;
    double unit = 0, gap = 0, arrowGap = 0, halfKeyHeight = 0;
    double firstRowTop = 0;
};
KeyboardMetrics keyboardMetrics(const KeyRows& rows, platform::Size size, bool fullSized);
std::vector<std::vector<platform::Rect>> keyboardKeyFrames(const KeyRows& rows, platform::Size size, bool fullSized);

// How a key's title is set for its height.
struct KeyTypography {
    double fontSize = 11;
    platform::FontWeight weight = platform::FontWeight::regular;
    platform::EdgeInsets contentInsets;
    bool bottomAligned = false;
    double cornerRadius = 6;
};
KeyTypography keyTypography(const KeySpec& spec, double keyHeight, bool fullSized);

// The title a key shows given shift and caps lock (compact character keys change; others do not).
std::string displayedTitle(const KeySpec& spec, bool fullSized, bool shiftHeld, bool capsLock);

} // namespace quorvellan
