/*
 * Keeps the paired desktops as a JSON array in one keychain item. Every read decodes the item
 * afresh, and every change reads the list, edits it and writes it back through persist, which then
 * posts the change notification. An empty list deletes the item instead of storing an empty array.
 * Reads tolerate damage entry by entry, so one bad element does not lose the rest on the next
 * write.
 */
#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include "platform/foundation/Json.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/Unicode.hpp"

#include <algorithm>

namespace quorvellan {

TrustedDesktopCredential TrustedDesktopCredential::fromJson(platform::JsonReader& reader) {
    TrustedDesktopCredential c;
    // Four keys are read as required and certificateSha256 as optional, mirroring what toJson
    // writes.
    c.id = reader.required<std::string>("id");
    c.name = reader.required<std::string>("name");
    c.url = reader.required<std::string>("url");
    c.token = reader.required<std::string>("token");
    c.certificateSha256 = reader.optional<std::string>("certificateSha256");
    return c;
}

boost::json::object TrustedDesktopCredential::toJson() const {
    platform::JsonObjectBuilder b;
    b.set("id", id).set("name", name).set("url", url).set("token", token).setOptional("certificateSha256", certificateSha256);
    return std::move(b).build();
}

TrustedDesktopStore& TrustedDesktopStore::shared() {
    // A function-local static, built on the first call and bound to the shared keychain for the
    // rest of the process.
    static TrustedDesktopStore store{std::string(KeychainStore::trustedDesktopsAccount), KeychainStore::shared()};
    return store;
}

TrustedDesktopStore::TrustedDesktopStore(std::string key, const KeychainStore& keychain)
    : key_(std::move(key)), keychain_(keychain) {}

std::vector<TrustedDesktopCredential> TrustedDesktopStore::credentials() const {
    auto text = keychain_.string(key_);
    // A missing item reads as an empty list, the same as no desktops; so does text that does not
    // parse or is not an array.
    if (!text) return {};
    auto parsed = platform::parseJson(*text);
    if (!parsed || !parsed->is_array()) return {};
    // Element by element: one damaged entry must not cost the others (the next save would
    // otherwise write back a list without them).
    std::vector<TrustedDesktopCredential> list;
    std::size_t skipped = 0;
    for (const auto& element : parsed->as_array()) {
        auto decoded = platform::decodeJson<TrustedDesktopCredential>(element);
        if (decoded)
            list.push_back(std::move(*decoded));
        else
            ++skipped;
    }
    if (skipped > 0)
        platform::Log::line("Quorvellan trusted desktops: skipped " + std::to_string(skipped) + " unreadable entr" +
                            (skipped == 1 ? "y" : "ies"));
    return list;
}

void TrustedDesktopStore::persist(const std::vector<TrustedDesktopCredential>& list) {
    // An empty list removes the item, so the stored form never holds an empty array.
    if (list.empty()) {
        keychain_.remove(key_);
    } else {
        boost::json::array array;
        for (const auto& c : list) array.push_back(c.toJson());
        auto text = platform::serializeJson(array);
        if (!text) return; // not storable: nothing written, nothing announced
        keychain_.set(*text, key_);
    }
    // Posted after both a removal and a successful write, with this store as the object.
    platform::NotificationCenter::defaultCenter().post(didChangeNotification, this);
}

void TrustedDesktopStore::save(const TrustedDesktopCredential& credential) {
    auto list = credentials();
    // Erasing every match before appending keeps ids unique after a save. It also moves an updated
    // desktop to the end of the stored order.
    std::erase_if(list, [&](const TrustedDesktopCredential& c) { return c.id == credential.id; });
    list.push_back(credential);
    persist(list);
}

void TrustedDesktopStore::remove(std::string_view desktopId) {
    auto list = credentials();
    std::erase_if(list, [&](const TrustedDesktopCredential& c) { return c.id == desktopId; });
    persist(list);
}

std::vector<TrustedDesktopCredential> TrustedDesktopStore::allCredentials() const {
    auto list = credentials();
    // stable_sort keeps desktops with equal names in stored order, which is the order of their
    // last save.
    std::stable_sort(list.begin(), list.end(), [](const TrustedDesktopCredential& a, const TrustedDesktopCredential& b) {
        return platform::unicode::localizedCaseInsensitiveCompare(a.name, b.name) < 0;
    });
    return list;
}

std::optional<TrustedDesktopCredential> TrustedDesktopStore::credential(std::string_view desktopId) const {
    // Each call decodes the whole item. If the stored array holds an id twice, the first match
    // wins.
    for (auto& c : credentials())
        if (c.id == desktopId) return c;
    return std::nullopt;
}

void TrustedDesktopStore::removeAll() {
    // Removes the item without decoding it, so even an item that no longer parses is cleared; it
    // then notifies as persist does.
    keychain_.remove(key_);
    platform::NotificationCenter::defaultCenter().post(didChangeNotification, this);
}

} // namespace quorvellan
