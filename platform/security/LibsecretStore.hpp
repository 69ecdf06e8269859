#pragma once
// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet, ...) through libsecret. Each item
// is a generic password: schema "app.quorvellan.GenericPassword" with the attributes "service" and
// "account", in the default collection. Calls are synchronous D-Bus round trips.
#include "platform/security/SecretStore.hpp"

namespace platform {

class LibsecretStore final : public SecretStore {
  public:
    // True when a Secret Service is running (or can be started) on the session bus and opens a
    // session within a short time. Never blocks for long when there is no bus at all.
    static bool serviceAvailable();

    std::optional<std::string> get(std::string_view service, std::string_view account) override;
    bool set(std::string_view service, std::string_view account, std::string_view value) override;
    bool remove(std::string_view service, std::string_view account) override;
};

} // namespace platform
