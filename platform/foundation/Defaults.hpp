#pragma once
// Small user preferences (flags, numbers, short texts) that persist across launches. Never secrets:
// those go to the SecretStore.
//
// Stored as one JSON object in $XDG_CONFIG_HOME/quorvellan/defaults.json (else ~/.config/...),
// rewritten whole by atomic replace on every change. Loading is lenient: a file that is not a JSON
// object is moved aside as "defaults.json.corrupt" with one log line and the preferences start empty;
// values of kinds this class does not write are kept untouched. Reads of an absent key (or of a value
// of another kind) give false, 0, 0.0 or nothing. Safe to use from any thread.
#include <boost/json/object.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Defaults {
  public:
    // The process's preferences, loaded from the default file on first use.
    static Defaults& standard();
    // Replaces the standard preferences (tests). nullptr goes back to the default file on next use.
    static void setStandardForTesting(std::shared_ptr<Defaults> defaults);

    // Preferences that live in memory only.
    static std::shared_ptr<Defaults> inMemory();
    // Preferences kept in `file`, loaded now.
    static std::shared_ptr<Defaults> atFile(std::filesystem::path file);
    // $XDG_CONFIG_HOME/quorvellan/defaults.json or ~/.config/quorvellan/defaults.json; empty without a home.
    static std::filesystem::path defaultPath();

    // Numbers and flags read as each other (true is 1); other kinds read as the empty value.
    bool getBool(std::string_view key) const;
    std::int64_t getInteger(std::string_view key) const;
    double getDouble(std::string_view key) const;
    std::optional<std::string> getString(std::string_view key) const;
    std::optional<std::vector<std::string>> getStringArray(std::string_view key) const;
    // Every element a whole number that fits (4.0 is 4), else nothing.
    std::optional<std::vector<std::int64_t>> getIntegerArray(std::string_view key) const;
    bool objectExists(std::string_view key) const;
    // The value when it is a number or a flag (true reads as 1); nothing when absent or of another kind,
    // so that a reader can fall back to its own default for junk.
    std::optional<double> getNumber(std::string_view key) const;

    // Each change is kept in memory and written through at once; false when the file could not be
    // written (the change then lasts for this run only; one log line says why). Texts and keys must
    // be UTF-8 (and doubles finite): anything else is refused with false and changes nothing.
    bool setBool(std::string_view key, bool value);
    bool setInteger(std::string_view key, std::int64_t value);
    bool setDouble(std::string_view key, double value);
    bool setString(std::string_view key, std::string_view value);
    bool setStringArray(std::string_view key, const std::vector<std::string>& value);
    bool setIntegerArray(std::string_view key, const std::vector<std::int64_t>& value);
    bool remove(std::string_view key);

  private:
    explicit Defaults(std::filesystem::path file);
    void load();
    bool storeLocked();
    bool setValue(std::string_view key, boost::json::value value);

    std::filesystem::path file_; // empty: memory only
    mutable std::mutex mutex_;
    boost::json::object values_;
    bool writable_ = true; // false when the file exists but could not be read or moved aside
};

} // namespace platform
