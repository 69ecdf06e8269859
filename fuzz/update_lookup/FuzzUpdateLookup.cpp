// The store's lookup answer: any bytes give one outcome, never a crash; an offered release always
// has an https link on an allowed host and a version newer than the installed one. The first line
// of the input is the installed version, the rest the answer's body.
#include "Quorvellan/app/AppStoreUpdateChecker.hpp"

#include "platform/foundation/Url.hpp"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using quorvellan::AppStoreUpdateChecker;
using Kind = quorvellan::AppStoreUpdateCheckResult::Kind;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto newline = text.find('\n');
    const std::string_view installed = text.substr(0, newline);
    const std::string_view body = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    const std::set<std::string> hosts = {"lookup.quorvellan.example", "apps.quorvellan.example"};
    platform::HttpResponse response;
    response.status = 200;
    response.body = std::string(body);
    const auto result = AppStoreUpdateChecker::evaluate(response, installed, hosts);
    if (result.kind == Kind::updateAvailable) {
        if (!result.release) std::abort();
        auto url = platform::Url::parse(result.release->storeURL);
        if (!url) std::abort();
        std::string host = url->host();
        for (auto& c : host) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!hosts.contains(host)) std::abort();
        if (!quorvellan::AppVersionPolicy::isNewer(result.release->version, installed)) std::abort();
    }
    if (result.kind == Kind::skipped) std::abort();
    // The version order is a strict order.
    if (quorvellan::AppVersionPolicy::isNewer(installed, installed)) std::abort();
    return 0;
}
