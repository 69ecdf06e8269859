#include "Quorvellan/session/ClipboardSyncState.hpp"

#include "platform/foundation/Unicode.hpp"

namespace quorvellan {

bool ClipboardSyncState::isValid(std::string_view text) {
    return text.size() <= kMaxTextBytes && platform::unicode::isValidUtf8(text);
}

std::optional<ClipboardSyncUpdate> ClipboardSyncState::acceptRemote(std::string_view id, std::string_view text) {
    // Bytes first: a long id is refused without segmenting all of it.
    if (id.size() < kMinIdLength || id.size() > kMaxIdLength * 64) return std::nullopt;
    const std::size_t length = platform::unicode::graphemeCount(id);
    if (length < kMinIdLength || length > kMaxIdLength) return std::nullopt;
    if (!isValid(text)) return std::nullopt;
    if (latest_ && latest_->id == id) return std::nullopt;
    latest_ = ClipboardSyncUpdate{std::string(id), std::string(text)};
    return latest_;
}

} // namespace quorvellan
