#pragma once
// The fallback secret store for machines without a Secret Service: one JSON file readable by the
// user only (directory 0700, file 0600), rewritten whole by atomic replace on every change.
//
//   { "version": 1, "items": [ { "service": "...", "account": "...", "value": "<base64>" }, ... ] }
//
// Values are Base64 so that any byte string survives the round trip. A file that cannot be parsed is
// moved aside as "<file>.corrupt" (never deleted) and the store starts empty.
#include "platform/security/SecretStore.hpp"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace platform {

class FileSecretStore final : public SecretStore {
  public:
    explicit FileSecretStore(std::filesystem::path file);
    // $XDG_DATA_HOME/quorvellan/secrets.json, or ~/.local/share/quorvellan/secrets.json.
    static std::filesystem::path defaultPath();

    std::optional<std::string> get(std::string_view service, std::string_view account) override;
    bool set(std::string_view service, std::string_view account, std::string_view value) override;
    bool remove(std::string_view service, std::string_view account) override;

    const std::filesystem::path& path() const { return file_; }

  private:
    using Items = std::map<std::pair<std::string, std::string>, std::string, std::less<>>;
    // Loads the file on first use. False when it exists but cannot be read (permissions, I/O):
    // then nothing is written over it either.
    bool loadLocked();
    bool storeLocked(const Items& items);

    std::filesystem::path file_;
    std::mutex mutex_;
    std::optional<Items> items_;
};

} // namespace platform
