#pragma once
// Generic-password secrets keyed by (service, account), the way the app's credential store keeps
// tokens and trusted desktops. Values are byte strings: a reader that needs text checks the encoding
// itself, so a damaged item reads as "unreadable" rather than as garbage.
//
// Every back end is safe to call from any thread. None of them ever logs a value.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

class SecretStore {
  public:
    virtual ~SecretStore() = default;

    // The stored value; empty when the item is absent or could not be read.
    virtual std::optional<std::string> get(std::string_view service, std::string_view account) = 0;
    // Stores the value, replacing any earlier one. False when the back end refused; the old value,
    // if any, is then left as it was.
    virtual bool set(std::string_view service, std::string_view account, std::string_view value) = 0;
    // Deletes the item. True when it is gone afterwards (an absent item counts as removed).
    virtual bool remove(std::string_view service, std::string_view account) = 0;

    // The process's store: the Secret Service when one answers, else the private file store (with a
    // one-line warning). Chosen on first use.
    static SecretStore& shared();
    // Replaces the shared store (tests). nullptr goes back to choosing on next use.
    static void setSharedForTesting(std::shared_ptr<SecretStore> store);
};

// Keeps items in memory only. Tests use it as the shared store; setFailing makes every operation
// fail the way a locked or broken keyring does (reads absent, writes refused).
class MemorySecretStore final : public SecretStore {
  public:
    std::optional<std::string> get(std::string_view service, std::string_view account) override;
    bool set(std::string_view service, std::string_view account, std::string_view value) override;
    bool remove(std::string_view service, std::string_view account) override;

    void setFailing(bool failing);
    std::size_t count() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string, std::less<>> items_;
    bool failing_ = false;
};

} // namespace platform
