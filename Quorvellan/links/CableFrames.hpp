#pragma once
// Framing of the USB cable link, kept apart from the sockets so that it can be fuzzed alone.
//
// Frame (both directions):
//   0  4  payload length N, u32 big-endian, 1 .. 12,582,912
//   4  N  payload: a media frame when it starts with "TVMP" or is not valid UTF-8, else one JSON text
#include "Quorvellan/links/FastLaneProtocol.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace quorvellan::cable {

enum class PayloadKind { text, binary };

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool isValidUtf8(std::span<const std::uint8_t> s) {
    std::size_t i = 0, n = s.size();
    while (i < n) {
        std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

inline PayloadKind classify(std::span<const std::uint8_t> payload) {
    if (payload.size() >= fastlane::mediaMagic.size() &&
        std::memcmp(payload.data(), fastlane::mediaMagic.data(), fastlane::mediaMagic.size()) == 0)
        return PayloadKind::binary;
    return isValidUtf8(payload) ? PayloadKind::text : PayloadKind::binary;
}

// Length prefix and payload in one buffer, ready to write.
inline std::vector<std::uint8_t> encodeFrame(std::span<const std::uint8_t> payload) {
    auto n = static_cast<std::uint32_t>(payload.size());
    std::vector<std::uint8_t> out;
    out.reserve(4 + payload.size()); // no zero fill: media frames are large
    out.push_back(static_cast<std::uint8_t>(n >> 24));
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Reassembles frames from received bytes. Holds at most one unfinished frame plus one receive.
class FrameReader {
public:
    explicit FrameReader(std::size_t maximumFrameBytes = fastlane::cableMaximumFrameBytes)
        : maximum_(maximumFrameBytes) {}

    // Takes every whole frame out of buffered + `bytes`, in order, calling onFrame(payload) for each
    // (the span is valid during the call only). False at a length of 0 or above the maximum: a
    // protocol error, after which the caller drops the connection (and the reader with it).
    template <class OnFrame> bool consume(std::span<const std::uint8_t> bytes, OnFrame&& onFrame) {
        if (buffer_.empty()) {
            // Fast path: whole frames straight from the received bytes, no copy.
            std::size_t used = 0;
            if (!take(bytes, used, onFrame)) return false;
            buffer_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(used), bytes.end());
            return true;
        }
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        std::size_t used = 0;
        bool ok = take(std::span<const std::uint8_t>(buffer_), used, onFrame);
        if (!ok) return false;
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(used));
        return true;
    }

    void clear() {
        buffer_.clear();
        buffer_.shrink_to_fit();
    }
    std::size_t buffered() const { return buffer_.size(); }

private:
    template <class OnFrame> bool take(std::span<const std::uint8_t> data, std::size_t& used, OnFrame& onFrame) {
        for (;;) {
            std::size_t left = data.size() - used;
            if (left < 4) return true;
            const std::uint8_t* p = data.data() + used;
            std::uint32_t n = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
                              std::uint32_t(p[3]);
            if (n == 0 || n > maximum_) return false;
            if (left < std::size_t(n) + 4) {
                if (buffer_.empty()) buffer_.reserve(std::size_t(n) + 4);
                return true;
            }
            used += 4 + n;
            onFrame(std::span<const std::uint8_t>(p + 4, n));
        }
    }

    std::size_t maximum_;
    std::vector<std::uint8_t> buffer_;
};

} // namespace quorvellan::cable
