#pragma once
// String values in generic-password secrets of one service, one item per account name. The one
// shared instance uses the service "app.quorvellan.ios". Values are never logged; a failed write or
// delete is logged by account name only and reported to the caller.
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class SecretStore;
}

namespace quorvellan {

class KeychainStore {
public:
    static constexpr std::string_view sharedService = "app.quorvellan.ios";

    // Account names of the session's items.
    static constexpr std::string_view tokenAccount = "quor-vellan-token";
    static constexpr std::string_view serverAccount = "quor-vellan-server";
    static constexpr std::string_view activeDesktopIdAccount = "quor-vellan-active-desktop-id";
    static constexpr std::string_view certificateSha256Account = "quor-vellan-desktop-certificate-sha256";
    static constexpr std::string_view trustedDesktopsAccount = "quor-vellan-trusted-desktops-v1";

    static KeychainStore& shared();

    // store: a fixed back end; nullptr uses platform::SecretStore::shared() at each call.
    explicit KeychainStore(std::string service, platform::SecretStore* store = nullptr);

    const std::string& service() const { return service_; }

    // string(for:): the value, or nothing when absent, unreadable or not valid UTF-8.
    std::optional<std::string> string(std::string_view account) const;
    // set(_:for:): stores the value, replacing any earlier one. False when the write failed (the
    // old value, if any, stays).
    bool set(std::string_view value, std::string_view account) const;
    // Deletes the item; an absent item counts as removed.
    bool remove(std::string_view account) const;

private:
    platform::SecretStore& store() const;
    std::string service_;
    platform::SecretStore* store_;
};

} // namespace quorvellan
