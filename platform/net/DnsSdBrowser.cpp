/*
 * Reads and writes the TXT record wire form, names each DnsSdError in words, and gives
 * DnsSdService back ends the shared steps that store a resolution's findings and tell the
 * service's delegate. The TXT helpers are pure functions over bytes. The service helpers touch
 * only the service's own fields and its weak delegate.
 */
#include "platform/net/DnsSdBrowser.hpp"

#include <algorithm>

namespace platform {

namespace {
// Lowers only ASCII 'A' to 'Z'. Every other byte passes unchanged, including the bytes of UTF-8
// letters, so keys match case-insensitively only in their ASCII letters.
std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}
} // namespace

// TXT record wire form: a sequence of strings, each one length byte followed by that many bytes,
//   | len | key=value bytes ... | len | key ... |
// A length running past the end means a truncated record: stop there.
std::map<std::string, std::vector<std::uint8_t>> dictionaryFromTxtRecord(std::span<const std::uint8_t> record) {
    std::map<std::string, std::vector<std::uint8_t>> out;
    std::vector<std::string> seen; // lower-cased keys already taken
    std::size_t i = 0;
    while (i < record.size()) {
        std::size_t len = record[i];
        ++i;
        // i was below the size before the increment, so record.size() - i cannot underflow.
        // Comparing this way also avoids i + len overflowing. Example: {5,'a','b'} has a length of
        // 5 with only 2 bytes left, so the loop stops and keeps what came before.
        if (len > record.size() - i) break;
        auto entry = record.subspan(i, len);
        i += len;
        if (entry.empty() || entry[0] == '=') continue;
        std::size_t eq = 0;
        while (eq < entry.size() && entry[eq] != '=') ++eq;
        std::string key(reinterpret_cast<const char*>(entry.data()), eq);
        auto lower = asciiLower(key);
        // The first spelling wins and keeps its case. For "Path=1" then "PATH=2", the map holds
        // only "Path" with value "1".
        if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
        seen.push_back(lower);
        std::vector<std::uint8_t> value;
        // Splits at the first '=' only, so "a=b=c" gives key "a" and value "b=c". With no '=', eq
        // equals the size and the value stays empty.
        if (eq < entry.size()) value.assign(entry.begin() + static_cast<std::ptrdiff_t>(eq) + 1, entry.end());
        out.emplace(std::move(key), std::move(value));
    }
    return out;
}

std::vector<std::uint8_t> txtRecordFromStrings(const std::vector<std::string>& strings) {
    std::vector<std::uint8_t> out;
    for (const auto& s : strings) {
        // One length byte can count at most 255, so a longer string is cut to its first 255 bytes.
        auto len = std::min<std::size_t>(s.size(), 255);
        out.push_back(static_cast<std::uint8_t>(len));
        out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(len));
    }
    return out;
}

std::string_view describe(DnsSdError error) {
    switch (error) {
    case DnsSdError::timedOut: return "the resolution timed out";
    case DnsSdError::notFound: return "the service was not found";
    case DnsSdError::daemonUnavailable: return "the DNS-SD daemon is not available";
    case DnsSdError::failed: return "DNS-SD failed";
    }
    return "DNS-SD failed";
}

void DnsSdService::mergeResolution(int port, const std::vector<SocketAddressBlob>& addresses,
                                   std::optional<std::string> hostName,
                                   std::optional<std::vector<std::uint8_t>> txt) {
    port_ = port;
    // After the first merge, addresses() is present even when that merge brought no addresses.
    if (!addresses_) addresses_.emplace();
    // Merges keep a union in arrival order: an address byte-equal to one already held is skipped.
    for (const auto& a : addresses)
        if (std::find(addresses_->begin(), addresses_->end(), a) == addresses_->end()) addresses_->push_back(a);
    // Host name and TXT bytes change only when this merge supplies them, so a later partial result
    // keeps earlier values. The port, by contrast, is always overwritten.
    if (hostName) hostName_ = std::move(hostName);
    if (txt) txtRecord_ = std::move(txt);
}

void DnsSdService::reportResolved() {
    // The delegate is held weakly; once it is gone, nothing is reported. shared_from_this requires
    // that the service is owned by a shared_ptr.
    if (auto d = delegate()) d->serviceDidResolveAddress(shared_from_this());
}

void DnsSdService::reportNotResolved(DnsSdError error) {
    if (auto d = delegate()) d->serviceDidNotResolve(shared_from_this(), error);
}

} // namespace platform
