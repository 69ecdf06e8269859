#pragma once
// The latest clipboard update in either direction. Remembering it keeps an update from bouncing
// between phone and desktop (the desktop echoes the phone's own id back) and lets the client repeat
// it whenever a link comes up.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvellan {

struct ClipboardSyncUpdate {
    std::string id;
    std::string text;
    bool operator==(const ClipboardSyncUpdate&) const = default;
};

class ClipboardSyncState {
public:
    // A clipboard text travels only up to this many UTF-8 bytes (an empty text is fine).
    static constexpr std::size_t kMaxTextBytes = 262'144;
    // A remote id counts in user-perceived characters, both bounds included.
    static constexpr std::size_t kMinIdLength = 8;
    static constexpr std::size_t kMaxIdLength = 64;
    // And at most this many bytes: 64 clusters of a base with thirty marks of four bytes each take
    // under 8 KiB; this cap only stops abuse.
    static constexpr std::size_t kMaxIdBytes = 65'536;

    // The accepted update (which becomes the latest), or none: id length (or bytes) out of bounds, text too
    // large or not UTF-8, or the same id as the latest update.
    std::optional<ClipboardSyncUpdate> acceptRemote(std::string_view id, std::string_view text);

    static bool isValid(std::string_view text);

    const std::optional<ClipboardSyncUpdate>& latest() const { return latest_; }
    void setLatest(ClipboardSyncUpdate update) { latest_ = std::move(update); }
    void clear() { latest_.reset(); }

private:
    std::optional<ClipboardSyncUpdate> latest_;
};

} // namespace quorvellan
