/*
 * Builds a deck signature by finding the active profile and page, then writing every shown field
 * into a length-prefixed key and, alongside it, into a readable joined string. Equality rests on
 * the key alone. The readable text is made from the same values but without lengths.
 */
#include "Quorvellan/dashboard/DeckSignature.hpp"

namespace quorvellan {

namespace {

// Writes the value's length, a colon, then the value: "ab:c" becomes "4:ab:c". A value that holds
// colons or semicolons therefore cannot move where the next field starts.
void field(std::string& key, std::string_view value) {
    key += std::to_string(value.size());
    key += ':';
    key += value;
}

} // namespace

// Linear search, so with duplicate ids the first profile wins; an unmatched id gives nullptr.
const Profile* activeProfile(const QuorvellanState& state) {
    for (const auto& p : state.profiles)
        if (p.id == state.activeProfileId) return &p;
    return nullptr;
}

const DeckPage* activePage(const QuorvellanState& state) {
    const Profile* profile = activeProfile(state);
    if (!profile) return nullptr;
    for (const auto& page : profile->pages)
        if (page.id == profile->activePageId) return &page;
    return nullptr;
}

DeckSignature DeckSignature::of(const QuorvellanState& state) {
    const Profile* profile = activeProfile(state);
    const DeckPage* page = activePage(state);
    // With no profile the page id falls back to empty, and with no page the columns fall back to
    // "0", so such a state still yields a non-empty key.
    const std::string activePageId = profile ? profile->activePageId : std::string();
    const std::string columns = std::to_string(page ? page->columns : 0);

    DeckSignature s;
    std::string& key = s.key_;
    key = "deck1;"; // never empty, so no state equals the empty signature
    field(key, state.activeProfileId);
    field(key, activePageId);
    field(key, columns);

    // Each list starts with its length, so where one ends and the next begins is never in doubt.
    std::string pages;
    // A missing profile is written as zero pages ("p0;"), the same as a profile with an empty page
    // list.
    key += 'p' + std::to_string(profile ? profile->pages.size() : 0) + ';';
    if (profile) {
        for (std::size_t i = 0; i < profile->pages.size(); ++i) {
            const DeckPage& pg = profile->pages[i];
            field(key, pg.id);
            field(key, pg.name);
            if (i) pages += ';';
            pages += pg.id + ":" + pg.name;
        }
    }
    std::string buttons;
    key += 'b' + std::to_string(page ? page->buttons.size() : 0) + ';';
    if (page) {
        for (std::size_t i = 0; i < page->buttons.size(); ++i) {
            const DeckButton& b = page->buttons[i];
            // An absent icon or colour becomes empty, so absent and an empty string give the same
            // key.
            const std::string icon = b.iconAssetId.value_or("");
            const std::string color = b.color.value_or("");
            field(key, b.id);
            field(key, b.label);
            field(key, icon);
            field(key, color);
            if (i) buttons += ',';
            buttons += b.id + ":" + b.label + ":" + icon + ":" + color;
        }
    }
    // Values are joined without escaping, so different states can share this text; only key_ takes
    // part in equality.
    s.text_ = state.activeProfileId + ":" + activePageId + ":" + columns + ":" + pages + ":" + buttons;
    return s;
}

} // namespace quorvellan
