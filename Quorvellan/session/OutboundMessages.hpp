#pragma once
// The JSON bodies of every control message the phone sends. Each builder returns the object with its
// "type"; optional keys are left out, never written as null. The session client decides the road
// (cable, WebSocket, queue, datagram) and the sequence numbers.
#include "platform/foundation/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvellan::outbound {

boost::json::object clientHello(std::string_view token, std::string_view deviceName, bool cableHeartbeat);
boost::json::object deviceHeartbeat();
boost::json::object assetRequest(std::string_view assetId);
boost::json::object clipboardUpdate(std::string_view id, std::string_view text);

// "trackpad.event"; every one carries "seq".
boost::json::object trackpadMove(double dx, double dy, double dt, std::uint64_t seq);
boost::json::object trackpadScroll(double dx, double dy, double dt, std::optional<bool> natural, std::uint64_t seq);
boost::json::object trackpadContact(bool active, std::int64_t fingers, double dx, double dy, std::uint64_t seq);
boost::json::object trackpadClick(std::string_view button, std::uint64_t seq);
boost::json::object trackpadButton(std::string_view button, bool down, std::uint64_t seq);
boost::json::object trackpadSystemGesture(std::string_view gesture, std::uint64_t seq);
// "trackpad.mode" carries no "seq" although it consumes one.
boost::json::object trackpadMode(bool active);

// "keyboard.event".
boost::json::object keyboardKey(std::string_view key, const std::vector<std::string>& modifiers);
boost::json::object keyboardKeyEvent(std::string_view key, bool down, bool isRepeat);
boost::json::object keyboardText(std::string_view chunk);
boost::json::object keyboardReset();
// Typed text in chunks of at most 64 user-perceived characters, so no character is ever split.
inline constexpr std::size_t kKeyboardTextChunk = 64;
std::vector<std::string> keyboardTextChunks(std::string_view text);

boost::json::object gamepadMode(bool active);
// `sortedButtons` in ascending order already.
boost::json::object gamepadState(std::uint64_t seq, const std::vector<std::string>& sortedButtons, double leftX,
                                 double leftY, double rightX, double rightY, double leftTrigger,
                                 double rightTrigger);

boost::json::object cameraStatus(bool active, std::string_view position,
                                 const std::optional<boost::json::object>& capture);
boost::json::object cameraAudioRequest(bool microphone, bool speaker);
boost::json::object cameraAudioStatus(std::uint32_t sessionId, bool microphone, bool speaker,
                                      const std::optional<std::string>& error);

boost::json::object mediaControl(std::string_view command);
boost::json::object deckPageSelect(std::string_view pageId);
boost::json::object buttonInvoke(std::string_view buttonId);

} // namespace quorvellan::outbound
