#include "platform/security/SecretStore.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/security/FileSecretStore.hpp"
#include "platform/security/LibsecretStore.hpp"

namespace platform {

namespace {
std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<SecretStore>& sharedStore() {
    static std::shared_ptr<SecretStore> s;
    return s;
}

std::shared_ptr<SecretStore> chooseStore() {
    if (LibsecretStore::serviceAvailable())
        return std::make_shared<LibsecretStore>();
    auto path = FileSecretStore::defaultPath();
    if (path.empty()) {
        // No home directory at all: nothing can persist, so keep secrets for this run only.
        Log::line(
            "[SecretStore] warning: no Secret Service and no home directory; secrets last for this run only");
        return std::make_shared<MemorySecretStore>();
    }
    Log::line("[SecretStore] warning: no Secret Service answered; using the private file " + path.string());
    return std::make_shared<FileSecretStore>(path);
}
} // namespace

SecretStore& SecretStore::shared() {
    std::lock_guard lock(sharedMutex());
    auto& s = sharedStore();
    if (!s)
        s = chooseStore();
    // The shared store lives for the whole process; only tests replace it, between uses.
    return *s;
}

void SecretStore::setSharedForTesting(std::shared_ptr<SecretStore> store) {
    std::lock_guard lock(sharedMutex());
    sharedStore() = std::move(store);
}

} // namespace platform
