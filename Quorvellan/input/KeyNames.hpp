#pragma once
// The one vocabulary of key names that the keyboard deck, the numpad and the trackpad's system
// gestures send. Names are plain lower-case strings because the desktop interprets them; keeping
// them here stops two surfaces from spelling the same key two ways.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvellan::keys {

// Modifiers, in the order a modifier list is written.
inline constexpr std::string_view fn = "fn";
inline constexpr std::string_view ctrl = "ctrl";
inline constexpr std::string_view alt = "alt";
inline constexpr std::string_view shift = "shift";
inline constexpr std::string_view primary = "primary";
inline constexpr std::string_view meta = "meta";
inline constexpr std::string_view kModifierOrder[] = {fn, ctrl, alt, shift, primary, meta};

// Named keys.
inline constexpr std::string_view escape = "escape";
inline constexpr std::string_view backspace = "backspace";
inline constexpr std::string_view forwardDelete = "delete";
inline constexpr std::string_view tab = "tab";
inline constexpr std::string_view enter = "enter";
inline constexpr std::string_view space = "space";
inline constexpr std::string_view left = "left";
inline constexpr std::string_view right = "right";
inline constexpr std::string_view up = "up";
inline constexpr std::string_view down = "down";
inline constexpr std::string_view home = "home";
inline constexpr std::string_view end = "end";
inline constexpr std::string_view pageUp = "pageup";
inline constexpr std::string_view pageDown = "pagedown";
inline constexpr std::string_view capsLock = "capslock";
inline constexpr std::string_view lockScreen = "system_lock_screen";
// "f1" ... "f12".
std::string functionKey(int n);

// One-shot system functions of the macOS top row.
inline constexpr std::string_view brightnessDown = "system_brightness_down";
inline constexpr std::string_view brightnessUp = "system_brightness_up";
inline constexpr std::string_view missionControl = "system_mission_control";
inline constexpr std::string_view spotlight = "system_spotlight";
inline constexpr std::string_view dictation = "system_dictation";
inline constexpr std::string_view focus = "system_focus";
inline constexpr std::string_view mediaPrevious = "system_media_previous";
inline constexpr std::string_view mediaPlayPause = "system_media_play_pause";
inline constexpr std::string_view mediaNext = "system_media_next";
inline constexpr std::string_view volumeMute = "system_volume_mute";
inline constexpr std::string_view volumeDown = "system_volume_down";
inline constexpr std::string_view volumeUp = "system_volume_up";

// System gesture keys that the controller turns into space switches, never key events.
inline constexpr std::string_view spaceLeft = "system_space_left";
inline constexpr std::string_view spaceRight = "system_space_right";

// Numpad.
inline constexpr std::string_view numpadDecimal = "numpad_decimal";
inline constexpr std::string_view numpadEnter = "numpad_enter";
inline constexpr std::string_view numpadAdd = "numpad_add";
inline constexpr std::string_view numpadSubtract = "numpad_subtract";
inline constexpr std::string_view numpadMultiply = "numpad_multiply";
inline constexpr std::string_view numpadDivide = "numpad_divide";
inline constexpr std::string_view numpadEqual = "numpad_equal";
inline constexpr std::string_view numpadClear = "numpad_clear";
// "numpad_0" ... "numpad_9".
std::string numpadDigit(int n);

// Tap buttons of the trackpad.
inline constexpr std::string_view leftButton = "left";
inline constexpr std::string_view rightButton = "right";

// The members of the set in the fixed order fn, ctrl, alt, shift, primary, meta; anything else is
// dropped.
std::vector<std::string> orderedModifiers(const std::set<std::string>& modifiers);

} // namespace quorvellan::keys
