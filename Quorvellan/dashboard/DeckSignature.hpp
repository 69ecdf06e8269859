#pragma once
// What the deck page bar and grid show of a state, as one comparable value: the active profile
// and page ids, the page's columns, the profile's pages (id, name) and the page's buttons (id,
// label, icon id, colour). Two signatures are equal exactly when all of these are; every field is
// kept length-delimited, so a name that contains the separators cannot pass for another list.
#include "Quorvellan/session/Models.hpp"

#include <cstdint>
#include <string>

namespace quorvellan {

class DeckSignature {
public:
    // The empty signature, equal to no state's signature (so the first state always renders).
    DeckSignature() = default;
    static DeckSignature of(const QuorvellanState& state);

    // The readable form: the five parts joined with ":", pages "id:name" joined with ";", buttons
    // "id:label:icon:colour" joined with ",". Not unique; for logs and tests, never for comparing.
    const std::string& signatureString() const { return text_; }
    bool isEmpty() const { return key_.empty(); }

    friend bool operator==(const DeckSignature& a, const DeckSignature& b) { return a.key_ == b.key_; }

private:
    std::string key_;  // length-prefixed fields
    std::string text_;
};

// The active profile of a state (first whose id matches), and its active page, or nullptr.
const Profile* activeProfile(const QuorvellanState& state);
const DeckPage* activePage(const QuorvellanState& state);

} // namespace quorvellan
