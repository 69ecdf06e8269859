#pragma once
// The list of paired desktops, kept as one JSON array in one keychain item and announced after
// every change with the notification "tolvaren.trustedDesktopStoreDidChange" (object: the store).
// No copy is kept in memory: every read decodes the item afresh. An empty list is never stored; it
// is the absence of the item.
#include "Quorvellan/session/KeychainStore.hpp"

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class JsonReader;
}

namespace quorvellan {

struct TrustedDesktopCredential {
    std::string id;
    std::string name;
    std::string url;
    std::string token;
    std::optional<std::string> certificateSha256;

    static TrustedDesktopCredential fromJson(platform::JsonReader& reader);
    // Keys "id", "name", "url", "token" and, only when present, "certificateSha256".
    boost::json::object toJson() const;
    bool operator==(const TrustedDesktopCredential&) const = default;
};

class TrustedDesktopStore {
public:
    static constexpr std::string_view didChangeNotification = "tolvaren.trustedDesktopStoreDidChange";

    static TrustedDesktopStore& shared();
    TrustedDesktopStore(std::string key, const KeychainStore& keychain);

    // Adds the credential at the end, replacing every one with the same id.
    void save(const TrustedDesktopCredential& credential);
    // remove(desktopId:): drops every credential with this id; rewrites and notifies even when none.
    void remove(std::string_view desktopId);
    // Sorted by name, case-insensitively under the user's locale; equal names keep stored order.
    std::vector<TrustedDesktopCredential> allCredentials() const;
    // credential(forDesktopId:): the first in stored order with this id.
    std::optional<TrustedDesktopCredential> credential(std::string_view desktopId) const;
    void removeAll();

    const std::string& key() const { return key_; }

private:
    std::vector<TrustedDesktopCredential> credentials() const;
    void persist(const std::vector<TrustedDesktopCredential>& list);

    std::string key_;
    const KeychainStore& keychain_;
};

} // namespace quorvellan
