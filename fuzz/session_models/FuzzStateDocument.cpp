// Inbound state messages: whatever the text, the rule either drops it and leaves the document alone,
// or yields a document that survives its own encoding.
#include "Quorvellan/session/Models.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvellan;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Once without a document (patches must be dropped), once with one.
    std::optional<QuorvellanState> none;
    auto first = applyStateMessage(none, text);
    if (first == StateMessageOutcome::patch || (first == StateMessageOutcome::dropped && none)) std::abort();

    std::optional<QuorvellanState> kept = QuorvellanState{};
    kept->activeProfileId = "kept";
    const auto before = kept;
    auto outcome = applyStateMessage(kept, text);
    if (outcome == StateMessageOutcome::dropped && kept != before) std::abort();
    if (kept) {
        (void)kept->activePage();
        auto encoded = platform::serializeJson(kept->toJson());
        if (encoded) {
            auto again = platform::decodeJsonText<QuorvellanState>(*encoded);
            if (!again || *again != *kept) std::abort();
        }
    }
    return 0;
}
