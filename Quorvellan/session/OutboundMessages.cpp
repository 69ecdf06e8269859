/*
 * Builds the JSON bodies of the phone's outbound control messages. Every public builder starts
 * from the local helper typed, which sets "type". Trackpad events go through trackpadEvent, so
 * "event" and "seq" are always set together, and the finished builder is moved into build() to
 * yield the object. keyboardTextChunks is the one function that returns no JSON: it splits text
 * into pieces the caller sends one by one through keyboardText. Nothing here holds state; sequence
 * numbers arrive as arguments.
 */
#include "Quorvellan/session/OutboundMessages.hpp"

#include "platform/foundation/Unicode.hpp"

namespace quorvellan::outbound {

using platform::JsonObjectBuilder;

namespace {
// Every message begins here, so "type" is the first key set in each object.
JsonObjectBuilder typed(std::string_view type) {
    JsonObjectBuilder b;
    b.set("type", type);
    return b;
}
// Shared head of the six trackpad.event kinds (move, scroll, contact, click, button,
// system_gesture); "seq" is written exactly as the caller passes it.
JsonObjectBuilder trackpadEvent(std::string_view event, std::uint64_t seq) {
    auto b = typed("trackpad.event");
    b.set("event", event).set("seq", seq);
    return b;
}
} // namespace

// "platform" is fixed to "ios". "cableHeartbeat" appears only when true, so a false flag and an
// absent key look the same on the wire.
boost::json::object clientHello(std::string_view token, std::string_view deviceName, bool cableHeartbeat) {
    auto b = typed("client.hello");
    b.set("token", token).set("deviceName", deviceName).set("platform", "ios");
    if (cableHeartbeat) b.set("cableHeartbeat", true);
    return std::move(b).build();
}

boost::json::object deviceHeartbeat() { return typed("device.heartbeat").build(); }

boost::json::object assetRequest(std::string_view assetId) {
    // The chained sets act on the temporary returned by typed, which std::move hands to build as
    // an rvalue.
    return std::move(typed("asset.request").set("assetId", assetId)).build();
}

boost::json::object clipboardUpdate(std::string_view id, std::string_view text) {
    // "source" is fixed to "ios"; the id and text are written unchanged.
    return std::move(typed("clipboard.update").set("id", id).set("text", text).set("source", "ios")).build();
}

boost::json::object trackpadMove(double dx, double dy, double dt, std::uint64_t seq) {
    // All three doubles are written as given, with no rounding or clamping.
    return std::move(trackpadEvent("move", seq).set("dx", dx).set("dy", dy).set("dt", dt)).build();
}

boost::json::object trackpadScroll(double dx, double dy, double dt, std::optional<bool> natural, std::uint64_t seq) {
    auto b = trackpadEvent("scroll", seq);
    // "natural" is written only when the caller knows the setting; std::nullopt leaves the key
    // out.
    b.set("dx", dx).set("dy", dy).set("dt", dt).setOptional("natural", natural);
    return std::move(b).build();
}

// Unlike move and scroll, contact carries no "dt", and its finger count is a signed 64-bit
// integer.
boost::json::object trackpadContact(bool active, std::int64_t fingers, double dx, double dy, std::uint64_t seq) {
    return std::move(trackpadEvent("contact", seq).set("active", active).set("fingers", fingers).set("dx", dx).set("dy", dy))
        .build();
}

boost::json::object trackpadClick(std::string_view button, std::uint64_t seq) {
    return std::move(trackpadEvent("click", seq).set("button", button)).build();
}

boost::json::object trackpadButton(std::string_view button, bool down, std::uint64_t seq) {
    // The press state travels under "active", the key contact uses, not under "down".
    return std::move(trackpadEvent("button", seq).set("button", button).set("active", down)).build();
}

boost::json::object trackpadSystemGesture(std::string_view gesture, std::uint64_t seq) {
    return std::move(trackpadEvent("system_gesture", seq).set("gesture", gesture)).build();
}

// Built from typed rather than trackpadEvent, so it is its own message type with no "event" key.
boost::json::object trackpadMode(bool active) { return std::move(typed("trackpad.mode").set("active", active)).build(); }

boost::json::object keyboardKey(std::string_view key, const std::vector<std::string>& modifiers) {
    auto b = typed("keyboard.event");
    b.set("event", "key").set("key", key);
    // An empty modifier list leaves "modifiers" out rather than sending []; ("a", {}) yields type,
    // event "key" and key "a" only.
    if (!modifiers.empty()) b.set("modifiers", modifiers);
    return std::move(b).build();
}

boost::json::object keyboardKeyEvent(std::string_view key, bool down, bool isRepeat) {
    auto b = typed("keyboard.event");
    // One function covers both edges: down true gives "key_down", false gives "key_up".
    b.set("event", down ? "key_down" : "key_up").set("key", key);
    if (isRepeat) b.set("repeat", true);
    return std::move(b).build();
}

boost::json::object keyboardText(std::string_view chunk) {
    return std::move(typed("keyboard.event").set("event", "text").set("text", chunk)).build();
}

boost::json::object keyboardReset() { return std::move(typed("keyboard.event").set("event", "reset")).build(); }

// A chunk is flushed only when the next grapheme arrives after it is full, so cuts fall on
// grapheme boundaries. For example, 130 graphemes yield chunks of 64, 64 and 2, and exactly 64
// yield one chunk, pushed after the loop.
std::vector<std::string> keyboardTextChunks(std::string_view text) {
    std::vector<std::string> chunks;
    std::string current;
    std::size_t count = 0;
    for (auto& g : platform::unicode::graphemes(text)) {
        if (count == kKeyboardTextChunk) {
            chunks.push_back(std::move(current));
            // Clearing after the move puts the moved-from string into a known empty state before
            // it is reused.
            current.clear();
            count = 0;
        }
        current += g;
        ++count;
    }
    // Pushes the last partial chunk. count is zero here only for empty text, which yields an empty
    // vector, since each loop pass leaves count at least 1.
    if (count > 0) chunks.push_back(std::move(current));
    return chunks;
}

boost::json::object gamepadMode(bool active) { return std::move(typed("gamepad.mode").set("active", active)).build(); }

// Buttons are written in the order given, because this function does not sort them; every stick
// axis and trigger is always present.
boost::json::object gamepadState(std::uint64_t seq, const std::vector<std::string>& sortedButtons, double leftX,
                                 double leftY, double rightX, double rightY, double leftTrigger, double rightTrigger) {
    auto b = typed("gamepad.state");
    b.set("seq", seq)
        .set("buttons", sortedButtons)
        .set("leftX", leftX)
        .set("leftY", leftY)
        .set("rightX", rightX)
        .set("rightY", rightY)
        .set("leftTrigger", leftTrigger)
        .set("rightTrigger", rightTrigger);
    return std::move(b).build();
}

boost::json::object cameraStatus(bool active, std::string_view position,
                                 const std::optional<boost::json::object>& capture) {
    auto b = typed("camera.status");
    // "capture" is a nested object, copied in when present and omitted otherwise.
    b.set("active", active).set("cameraPosition", position).setOptional("capture", capture);
    return std::move(b).build();
}

boost::json::object cameraAudioRequest(bool microphone, bool speaker) {
    return std::move(typed("camera.audio.request").set("microphone", microphone).set("speaker", speaker)).build();
}

boost::json::object cameraAudioStatus(std::uint32_t sessionId, bool microphone, bool speaker,
                                      const std::optional<std::string>& error) {
    auto b = typed("camera.audio.status");
    // "error" appears only when the caller passes text; "sessionId" is always written.
    b.set("sessionId", sessionId).set("microphone", microphone).set("speaker", speaker).setOptional("error", error);
    return std::move(b).build();
}

boost::json::object mediaControl(std::string_view command) {
    return std::move(typed("media.control").set("command", command)).build();
}

boost::json::object deckPageSelect(std::string_view pageId) {
    return std::move(typed("deck.page.select").set("pageId", pageId)).build();
}

boost::json::object buttonInvoke(std::string_view buttonId) {
    return std::move(typed("button.invoke").set("buttonId", buttonId)).build();
}

} // namespace quorvellan::outbound
