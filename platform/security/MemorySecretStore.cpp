/*
 * Keeps items in a mutex-guarded map. While failing_ is set, get reports absence, and set and
 * remove report refusal without touching the map.
 */
#include "platform/security/SecretStore.hpp"

namespace platform {

std::optional<std::string> MemorySecretStore::get(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (failing_)
        return std::nullopt;
    auto it = items_.find(std::pair{std::string(service), std::string(account)});
    if (it == items_.end())
        return std::nullopt;
    return it->second;
}

bool MemorySecretStore::set(std::string_view service, std::string_view account, std::string_view value) {
    std::lock_guard lock(mutex_);
    if (failing_)
        return false;
    items_[std::pair{std::string(service), std::string(account)}] = std::string(value);
    return true;
}

bool MemorySecretStore::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (failing_)
        return false;
    // Erasing an absent pair is a no-op, so remove still returns true.
    items_.erase(std::pair{std::string(service), std::string(account)});
    return true;
}

void MemorySecretStore::setFailing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
}

std::size_t MemorySecretStore::count() const {
    // The mutex is mutable so this const reader can lock it.
    std::lock_guard lock(mutex_);
    return items_.size();
}

} // namespace platform
