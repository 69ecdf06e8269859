// The upgrade-response parser on arbitrary bytes: it must never read past its input, and what it
// consumes must lie within it. The expected accept value is the one the seeds were made with.
#include "Quorvellan/session/WebSocketWire.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace wire = quorvellan::WebSocketWire;
    static const std::string accept = wire::acceptValue("dGhlIHNhbXBsZSBub25jZQ==");
    auto parsed = wire::parseHandshake({data, size}, accept);
    if (parsed) {
        if (parsed->consumed > size || parsed->consumed < 4) std::abort();
        if (parsed->response.accepted && parsed->response.statusCode != 101) std::abort();
    }
    return 0;
}
