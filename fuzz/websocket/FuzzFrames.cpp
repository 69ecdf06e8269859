// The frame parser and message assembler on arbitrary bytes, the way the client drives them: parse
// frames off the front until more input is needed or an error ends the connection.
#include "Quorvellan/session/WebSocketWire.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace wire = quorvellan::WebSocketWire;
    wire::MessageAssembler assembler;
    std::size_t at = 0;
    while (size - at >= 2) {
        auto frame = wire::parseFrame({data + at, size - at});
        if (frame.kind != wire::FrameParse::Kind::frame) break;
        std::size_t length = frame.header.headerBytes + frame.header.payloadBytes;
        if (length > size - at || frame.header.payloadBytes > wire::maxPayloadBytes) std::abort();
        auto out = assembler.feed(frame.header, {data + at + frame.header.headerBytes, frame.header.payloadBytes});
        at += length;
        using Kind = wire::MessageAssembler::Output::Kind;
        if (out.kind == Kind::error || out.kind == Kind::close) break;
        if (out.kind == Kind::text && !wire::isValidUtf8(out.payload)) std::abort();
        if (out.payload.size() > wire::maxPayloadBytes) std::abort();
    }
    return 0;
}
