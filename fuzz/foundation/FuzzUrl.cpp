// URL parsing of outside input (discovered and typed desktop addresses) and the edits made on them.
#include "platform/foundation/Url.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using platform::Url;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // First half: a URL; second half: a value placed into it.
    std::string_view text = input.substr(0, size / 2), value = input.substr(size / 2);
    (void)platform::isValidHost(value);
    auto url = Url::parse(text);
    if (!url)
        return 0;
    (void)url->host();
    (void)url->port();
    (void)url->path();
    (void)url->queryItems();
    (void)url->fragment();
    (void)url->user();
    (void)url->password();
    auto reparsed = Url::parse(url->string());
    if (!reparsed || !(*reparsed == *url))
        std::abort();
    // Read back, the URL names the same host, of the same kind, on the same port.
    if (reparsed->host() != url->host() || reparsed->hostIsIpv4() != url->hostIsIpv4() ||
        reparsed->hostIsIpv6() != url->hostIsIpv6() || reparsed->port() != url->port())
        std::abort();
    // The log form never carries a path, query, fragment or user info.
    std::string redacted = url->redactedForLog();
    if (redacted.find_first_of("?#@") != std::string::npos)
        std::abort();
    // Whatever is inserted comes back out decoded, and the result stays a valid URL.
    Url withQuery = url->withQueryItems({{"token", std::string(value)}});
    auto items = withQuery.queryItems();
    if (!items || items->size() != 1 || items->front().value != std::string(value))
        std::abort();
    if (!Url::parse(withQuery.string()))
        std::abort();
    Url appended = url->appendingPathSegment(value);
    if (!Url::parse(appended.string()))
        std::abort();
    if (url->hasAuthority()) {
        Url moved = url->withHost(value).withPort(4177).withoutPath().withoutQuery().withoutFragment();
        auto again = Url::parse(moved.string());
        if (!again || again->port() != 4177 || again->host() != moved.host())
            std::abort();
    }
    return 0;
}
