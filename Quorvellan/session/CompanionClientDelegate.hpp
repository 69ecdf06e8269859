#pragma once
// What the session client reports to its owner. Every call happens on the main thread, only while a
// delegate is set, returns nothing and cannot fail: the client relies on no result. The owner holds
// the client strongly; the client holds the delegate weakly.
#include "Quorvellan/session/MediaStreamPacket.hpp"
#include "Quorvellan/session/Models.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quorvellan {

class SessionClient;

class CompanionClientDelegate {
public:
    virtual ~CompanionClientDelegate() = default;

    // One of "VERIFYING", "CONNECTING", "CONNECTED", "RECONNECTING", "USB PAIRING REQUIRED"; the same
    // status may come again.
    virtual void companionClientDidChangeStatus(SessionClient& client, std::string_view status) = 0;
    // The whole current document, after a snapshot replaced it or a patch was merged into it.
    virtual void companionClientDidUpdateState(SessionClient& client, const QuorvellanState& state) = 0;
    // A pairing sent over the cable was accepted; the client already uses the new token.
    virtual void companionClientDidPairUsb(SessionClient& client, std::string_view token,
                                           std::string_view desktopId, std::string_view desktopName) = 0;
    virtual void companionClientDidReceiveClipboard(SessionClient& client, std::string_view text,
                                                    std::string_view updateId) = 0;
    // "camera.status" or "camera.control", the whole message.
    virtual void companionClientDidUpdateCameraStatus(SessionClient& client, const boost::json::object& message) = 0;
    virtual void companionClientDidUpdateDisplayStatus(SessionClient& client, bool active,
                                                       const boost::json::object& payload) = 0;
    virtual void companionClientDidReceiveMediaPacket(SessionClient& client, const MediaPacket& packet) = 0;
    // Access was revoked; at most once until the next pairing or endpoint switch.
    virtual void companionClientNeedsPairing(SessionClient& client) = 0;
    virtual void companionClientDidUpdateGamepadAvailability(SessionClient& client, bool available,
                                                             const std::optional<std::string>& message) = 0;
};

} // namespace quorvellan
