/*
 * Implements the preference store as a JSON object kept in memory and written through to one file
 * on every change. The process-wide instance is created lazily under its own mutex, and each
 * Defaults guards its values with mutex_. load runs once, from atFile, before the object is handed
 * out. Every setter funnels into setValue, which changes the object under the lock and then calls
 * storeLocked to rewrite the whole file. Getters read under the same lock and let numbers and
 * flags stand in for each other through asNumber. When load cannot read the file or move a corrupt
 * one aside, writable_ is cleared, so later changes stay in memory and are never written over the
 * old file.
 */
#include "platform/foundation/Defaults.hpp"

#include "platform/foundation/AtomicFile.hpp"
#include "platform/foundation/Json.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/Unicode.hpp"

#include <boost/json.hpp>

#include <cmath>
#include <limits>

namespace platform {

namespace {
// A function-local static is built on first use, so it does not depend on the order in which
// static objects of other files are initialised.
std::mutex& standardMutex() {
    static std::mutex m;
    return m;
}
// Stays null until standard() or setStandardForTesting fills it; resetting it to null makes the
// next standard() call load the default file again.
std::shared_ptr<Defaults>& standardInstance() {
    static std::shared_ptr<Defaults> d;
    return d;
}

// Flags become 1.0 or 0.0 and both integer kinds become doubles (values beyond 2^53 lose their low
// digits); strings, arrays, objects, null and a missing key all give nullopt.
std::optional<double> asNumber(const boost::json::value* v) {
    if (!v)
        return std::nullopt;
    if (v->is_bool())
        return v->get_bool() ? 1.0 : 0.0;
    if (v->is_int64())
        return static_cast<double>(v->get_int64());
    if (v->is_uint64())
        return static_cast<double>(v->get_uint64());
    if (v->is_double())
        return v->get_double();
    return std::nullopt;
}
} // namespace

Defaults::Defaults(std::filesystem::path file) : file_(std::move(file)) {}

// The lock is held through creation, so threads racing on the first call share one instance. The
// reference stays valid only while standardInstance owns the object: setStandardForTesting may
// destroy it, so callers must not keep the reference across that call.
Defaults& Defaults::standard() {
    std::lock_guard lock(standardMutex());
    auto& d = standardInstance();
    if (!d) {
        auto path = defaultPath();
        // Without a home directory the preferences live in memory for this run.
        d = path.empty() ? inMemory() : atFile(path);
    }
    return *d;
}

void Defaults::setStandardForTesting(std::shared_ptr<Defaults> defaults) {
    std::lock_guard lock(standardMutex());
    standardInstance() = std::move(defaults);
}

std::shared_ptr<Defaults> Defaults::inMemory() {
    // The constructor is private, so make_shared cannot reach it; the empty path makes storeLocked
    // succeed without touching the disk.
    return std::shared_ptr<Defaults>(new Defaults({}));
}

std::shared_ptr<Defaults> Defaults::atFile(std::filesystem::path file) {
    std::shared_ptr<Defaults> d(new Defaults(std::move(file)));
    // Loading happens before the pointer is returned, so no other thread can see a half-loaded
    // object, and load does not need to take mutex_.
    d->load();
    return d;
}

std::filesystem::path Defaults::defaultPath() {
    auto base = files::xdgBaseDirectory("XDG_CONFIG_HOME", ".config");
    if (base.empty())
        return {};
    return base / "quorvellan" / "defaults.json";
}

void Defaults::load() {
    auto text = files::readAll(file_);
    if (!text) {
        // Missing (or a path through a non-directory): there is nothing yet that a write could lose.
        if (text.error() != std::errc::no_such_file_or_directory &&
            text.error() != std::errc::not_a_directory) {
            // The file may still hold good values: never write over what could not be read.
            writable_ = false;
            Log::line("[Defaults] cannot read " + file_.string() + ": " + text.error().message() +
                      "; changes last for this run only");
        }
        return;
    }
    // parseJson reads every number back as the double that was written; the copy moves the values
    // out of the parse arena, since this object lives and changes for the whole run.
    auto root = parseJsonObject(*text, std::numeric_limits<std::size_t>::max());
    if (root) {
        // The parsed object lives in a monotonic arena that never frees anything. Copying it into
        // default storage lets replaced or erased values be freed, and the arena goes away with
        // root.
        values_ = boost::json::object(*root, boost::json::storage_ptr());
        return;
    }
    // If the corrupt file cannot be moved aside, writable_ is cleared so the file is kept as it
    // is. If the move succeeds, the next store writes a fresh file.
    auto aside = files::keepAside(file_, ".corrupt");
    if (!aside)
        writable_ = false;
    Log::line("[Defaults] " + file_.string() + " was unreadable; " +
              (aside ? "kept as " + aside->string() : "could not move it aside: " + aside.error().message()) +
              "; starting empty");
}

// Callers must hold mutex_. The order of checks is: a memory-only object reports success, an
// unwritable one reports failure, and otherwise the directory is prepared with 0700 before the
// file is written with 0600. The whole object is serialized on every store.
bool Defaults::storeLocked() {
    if (file_.empty())
        return true;
    if (!writable_)
        return false;
    if (auto dir = files::ensureDirectory(file_.parent_path(), 0700); !dir) {
        Log::line("[Defaults] cannot prepare " + file_.parent_path().string() + ": " + dir.error().message());
        return false;
    }
    if (auto w = files::writeAtomically(file_, boost::json::serialize(values_), 0600); !w) {
        Log::line("[Defaults] cannot write " + file_.string() + ": " + w.error().message());
        return false;
    }
    return true;
}

// The key is checked before the lock is taken. The in-memory change is kept even when storeLocked
// fails, so a false return still leaves the new value readable for this run.
bool Defaults::setValue(std::string_view key, boost::json::value value) {
    // Bytes that are not UTF-8 would be written raw and make the whole file unreadable next launch.
    if (!unicode::isValidUtf8(key))
        return false;
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    return storeLocked();
}

// True for true or any nonzero number, so a stored 0.5 reads as true; a string such as "1" reads
// as false.
bool Defaults::getBool(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto n = asNumber(values_.if_contains(key));
    return n && *n != 0.0;
}

std::optional<double> Defaults::getNumber(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return asNumber(values_.if_contains(key));
}

// An int64 value is returned exactly. Every other kind goes through a double, so 3.9 reads as 3
// and -3.9 as -3. The bound is 2^63 as a double, and a uint64 above the int64 range clamps to the
// maximum.
std::int64_t Defaults::getInteger(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* v = values_.if_contains(key);
    if (v && v->is_int64())
        return v->get_int64();
    auto n = asNumber(v);
    if (!n || std::isnan(*n))
        return 0;
    // Out-of-range numbers clamp instead of overflowing the conversion.
    if (*n >= 9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::max();
    if (*n <= -9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*n);
}

double Defaults::getDouble(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return asNumber(values_.if_contains(key)).value_or(0.0);
}

std::optional<std::string> Defaults::getString(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* v = values_.if_contains(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return std::string(v->get_string());
}

// One element that is not a string rejects the whole list; an empty array gives an empty vector.
std::optional<std::vector<std::string>> Defaults::getStringArray(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* v = values_.if_contains(key);
    if (!v || !v->is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : v->get_array()) {
        if (!e.is_string())
            return std::nullopt;
        out.emplace_back(e.get_string());
    }
    return out;
}

// For example, [1, 4.0] gives {1, 4}, while [1, 2.5] or [1, "x"] gives nullopt. A double is
// accepted only when its magnitude is below 2^63.
std::optional<std::vector<std::int64_t>> Defaults::getIntegerArray(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* v = values_.if_contains(key);
    if (!v || !v->is_array())
        return std::nullopt;
    std::vector<std::int64_t> out;
    for (const auto& e : v->get_array()) {
        // Whole numbers that fit (4.0 is 4); anything else makes the list unusable.
        if (e.is_int64()) {
            out.push_back(e.get_int64());
        } else if (e.is_uint64() && e.get_uint64() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            out.push_back(static_cast<std::int64_t>(e.get_uint64()));
        } else if (e.is_double() && std::trunc(e.get_double()) == e.get_double() &&
                   std::abs(e.get_double()) < 9.2233720368547758e18) {
            out.push_back(static_cast<std::int64_t>(e.get_double()));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

bool Defaults::objectExists(std::string_view key) const {
    std::lock_guard lock(mutex_);
    // True for a value of any kind, a stored null included.
    return values_.contains(key);
}

bool Defaults::setBool(std::string_view key, bool value) {
    // Stored as a JSON flag; getInteger and getDouble read it as 1 or 0.
    return setValue(key, value);
}
bool Defaults::setInteger(std::string_view key, std::int64_t value) {
    return setValue(key, value);
}
bool Defaults::setDouble(std::string_view key, double value) {
    // JSON has no NaN or infinity; such a value would make the whole file unreadable.
    if (!std::isfinite(value))
        return false;
    return setValue(key, value);
}
bool Defaults::setString(std::string_view key, std::string_view value) {
    // The check runs before setValue, so an invalid text leaves any old value under the key in
    // place.
    if (!unicode::isValidUtf8(value))
        return false;
    return setValue(key, boost::json::string(value));
}
bool Defaults::setStringArray(std::string_view key, const std::vector<std::string>& value) {
    boost::json::array arr;
    // Every element is checked before anything is stored, so one bad element leaves the old list
    // untouched.
    for (const auto& s : value) {
        if (!unicode::isValidUtf8(s))
            return false;
        arr.emplace_back(boost::json::string(s));
    }
    return setValue(key, std::move(arr));
}

bool Defaults::setIntegerArray(std::string_view key, const std::vector<std::int64_t>& value) {
    boost::json::array arr;
    // Integers need no check and are stored as int64 elements.
    for (auto n : value)
        arr.emplace_back(n);
    return setValue(key, std::move(arr));
}

bool Defaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    // An absent key counts as removed and causes no write; otherwise the erase stays in memory
    // even if the store then fails.
    if (values_.erase(key) == 0)
        return true;
    return storeLocked();
}

} // namespace platform
