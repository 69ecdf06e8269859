/*
 * Keeps secrets in one JSON file, loaded lazily into an in-memory map and rewritten whole on each
 * change. get, set and remove take the mutex and call loadLocked first. set and remove build a
 * changed copy, write it with storeLocked, and adopt it as items_ only once the write succeeded,
 * so a failed write leaves both file and memory as they were. parseItems turns the file text into
 * that map.
 */
#include "platform/security/FileSecretStore.hpp"

#include "platform/foundation/AtomicFile.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/security/Crypto.hpp"

#include <boost/json.hpp>

namespace platform {

namespace {
// Owner-only permissions for the store's directory and file.
constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;

// Any malformed part, including one bad Base64 value, rejects the whole file so the caller can
// move it aside; the version field is not checked. When two entries share a service and account,
// the later one wins.
std::optional<std::map<std::pair<std::string, std::string>, std::string, std::less<>>>
parseItems(std::string_view text) {
    boost::system::error_code ec;
    boost::json::value root = boost::json::parse(text, ec);
    if (ec || !root.is_object())
        return std::nullopt;
    const auto* items = root.as_object().if_contains("items");
    if (!items || !items->is_array())
        return std::nullopt;
    std::map<std::pair<std::string, std::string>, std::string, std::less<>> out;
    for (const auto& entry : items->as_array()) {
        if (!entry.is_object())
            return std::nullopt;
        const auto& o = entry.as_object();
        const auto* s = o.if_contains("service");
        const auto* a = o.if_contains("account");
        const auto* v = o.if_contains("value");
        if (!s || !a || !v || !s->is_string() || !a->is_string() || !v->is_string())
            return std::nullopt;
        auto bytes = crypto::base64Decode(std::string_view(v->as_string()));
        if (!bytes)
            return std::nullopt;
        out[{std::string(s->as_string()), std::string(a->as_string())}] =
            std::string(bytes->begin(), bytes->end());
    }
    return out;
}
} // namespace

FileSecretStore::FileSecretStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path FileSecretStore::defaultPath() {
    auto base = files::xdgBaseDirectory("XDG_DATA_HOME", ".local/share");
    // An empty base yields an empty path, which the shared-store chooser answers with a
    // memory-only store.
    if (base.empty())
        return {};
    return base / "quorvellan" / "secrets.json";
}

bool FileSecretStore::loadLocked() {
    // items_ caches the file after the first successful load; a failed load leaves it unset, so
    // the next call tries again.
    if (items_)
        return true;
    auto text = files::readAll(file_);
    if (!text) {
        // A missing file, or a path running through a non-directory, counts as an empty store;
        // nothing is created until the first write.
        if (text.error() == std::errc::no_such_file_or_directory ||
            text.error() == std::errc::not_a_directory) {
            items_.emplace();
            return true;
        }
        Log::line("[SecretStore] cannot read " + file_.string() + ": " + text.error().message());
        return false;
    }
    auto parsed = parseItems(*text);
    if (!parsed) {
        auto aside = files::keepAside(file_, ".corrupt");
        // If the bad file cannot be moved aside, loading fails, so no later write replaces it.
        if (!aside) {
            Log::line("[SecretStore] " + file_.string() +
                      " is unreadable and could not be moved aside: " + aside.error().message());
            return false;
        }
        Log::line("[SecretStore] " + file_.string() + " was unreadable; kept as " + aside->string() +
                  ", starting empty");
        parsed.emplace();
    }
    items_ = std::move(*parsed);
    return true;
}

bool FileSecretStore::storeLocked(const Items& items) {
    boost::json::array arr;
    for (const auto& [key, value] : items) {
        boost::json::object o;
        o["service"] = key.first;
        o["account"] = key.second;
        o["value"] = crypto::base64Encode(crypto::view(value));
        arr.push_back(std::move(o));
    }
    boost::json::object root;
    root["version"] = 1;
    root["items"] = std::move(arr);
    // Fails, and writes nothing, when the parent directory cannot be prepared.
    if (auto dir = files::ensureDirectory(file_.parent_path(), kDirMode); !dir) {
        Log::line("[SecretStore] cannot prepare " + file_.parent_path().string() + ": " +
                  dir.error().message());
        return false;
    }
    if (auto w = files::writeAtomically(file_, boost::json::serialize(root), kFileMode); !w) {
        Log::line("[SecretStore] cannot write " + file_.string() + ": " + w.error().message());
        return false;
    }
    return true;
}

std::optional<std::string> FileSecretStore::get(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (!loadLocked())
        return std::nullopt;
    // Returns a copy of the value; an absent pair and a failed load both give an empty optional.
    auto it = items_->find(std::pair{std::string(service), std::string(account)});
    if (it == items_->end())
        return std::nullopt;
    return it->second;
}

bool FileSecretStore::set(std::string_view service, std::string_view account, std::string_view value) {
    std::lock_guard lock(mutex_);
    if (!loadLocked())
        return false;
    Items next = *items_;
    next[std::pair{std::string(service), std::string(account)}] = std::string(value);
    if (!storeLocked(next))
        return false;
    items_ = std::move(next);
    return true;
}

bool FileSecretStore::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (!loadLocked())
        return false;
    auto key = std::pair{std::string(service), std::string(account)};
    // Removing an absent item succeeds without touching the file.
    if (!items_->contains(key))
        return true;
    Items next = *items_;
    next.erase(key);
    if (!storeLocked(next))
        return false;
    items_ = std::move(next);
    return true;
}

} // namespace platform
