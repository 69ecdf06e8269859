// The desktop's pairing answers: a text either fails to decode or gives a session that survives its
// own encoding, and whatever "secureUrl" holds, the confirmation stays on the candidate's host.
#include "Quorvellan/session/Pairing.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvellan;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    (void)PairingFlow::responseBody(text);

    if (auto session = platform::decodeJsonText<PairingSession>(text)) {
        auto encoded = platform::serializeJson(session->toJson());
        if (!encoded) std::abort();
        auto again = platform::decodeJsonText<PairingSession>(*encoded);
        if (!again || *again != *session) std::abort();

        static const platform::Url candidate = *platform::Url::parse("http://192.168.7.9:4177");
        const platform::Url base = PairingFlow::securePairingEndpoint(candidate, *session);
        if (base.host() != candidate.host() || !base.port()) std::abort();
        if (!(base == candidate) && base.scheme() != "https") std::abort();
    }

    if (auto response = platform::decodeJsonText<PairingResponse>(text)) {
        auto encoded = platform::serializeJson(response->toJson());
        if (!encoded) std::abort();
        auto again = platform::decodeJsonText<PairingResponse>(*encoded);
        if (!again || *again != *response) std::abort();
    }
    return 0;
}
