/*
 * Reads, writes and removes secrets under one service name, through an injected secret store or
 * the platform's shared one; write and delete failures are logged by account.
 */
#include "Quorvellan/session/KeychainStore.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/foundation/Unicode.hpp"
#include "platform/security/SecretStore.hpp"

namespace quorvellan {

KeychainStore& KeychainStore::shared() {
    // Built once, on the first call, under the shared service name.
    static KeychainStore store{std::string(sharedService)};
    return store;
}

KeychainStore::KeychainStore(std::string service, platform::SecretStore* store)
    : service_(std::move(service)), store_(store) {}

platform::SecretStore& KeychainStore::store() const { return store_ ? *store_ : platform::SecretStore::shared(); }

std::optional<std::string> KeychainStore::string(std::string_view account) const {
    auto value = store().get(service_, account);
    // A stored value that is not valid UTF-8 reads as absent, just like a missing one.
    if (!value || !platform::unicode::isValidUtf8(*value)) return std::nullopt;
    return value;
}

bool KeychainStore::set(std::string_view value, std::string_view account) const {
    if (store().set(service_, account, value)) return true;
    // Only the account name is logged, never the value.
    platform::Log::line("Quorvellan keychain write failed account=" + std::string(account));
    return false;
}

bool KeychainStore::remove(std::string_view account) const {
    if (store().remove(service_, account)) return true;
    platform::Log::line("Quorvellan keychain delete failed account=" + std::string(account));
    return false;
}

} // namespace quorvellan
