#include "Quorvellan/session/ClipboardSyncState.hpp"

#include "platform/foundation/Unicode.hpp"

namespace quorvellan {

bool ClipboardSyncState::isValid(std::string_view text) {
    return text.size() <= kMaxTextBytes && platform::unicode::isValidUtf8(text);
}

std::optional<ClipboardSyncUpdate> ClipboardSyncState::acceptRemote(std::string_view id, std::string_view text) {
    // Characters decide: a cluster may carry many combining marks, so no byte count tells the length.
    // Segmenting stops one cluster past the bound, so a long id costs no more than that.
    const std::size_t length = platform::unicode::graphemeCountUpTo(id, kMaxIdLength + 1);
    if (length < kMinIdLength || length > kMaxIdLength) return std::nullopt;
    // Then a byte cap, far above any real id, so a few enormous clusters cannot be kept and echoed.
    if (id.size() > kMaxIdBytes) return std::nullopt;
    if (!isValid(text)) return std::nullopt;
    if (latest_ && latest_->id == id) return std::nullopt;
    latest_ = ClipboardSyncUpdate{std::string(id), std::string(text)};
    return latest_;
}

} // namespace quorvellan
