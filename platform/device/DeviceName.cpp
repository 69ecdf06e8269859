/*
 * Picks the name in order: the configured preference, then the host name, each trimmed and used
 * only if non-empty and valid UTF-8, else the fixed "Linux".
 */
#include "platform/device/DeviceName.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Unicode.hpp"

#include <unistd.h>

#include <climits>

namespace platform {

std::string DeviceName::hostName() {
    char buf[HOST_NAME_MAX + 1] = {};
    // The zeroed buffer keeps its last byte back, so the name stays terminated if gethostname
    // truncates it; a failure gives an empty name, which resolve passes over.
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return std::string(buf);
}

std::string DeviceName::resolve(const Defaults& defaults, std::string_view host) {
    if (auto configured = defaults.getString(kDefaultsKey)) {
        std::string trimmed = unicode::trimmingWhitespaceAndNewlines(*configured);
        if (!trimmed.empty() && unicode::isValidUtf8(trimmed)) return trimmed;
    }
    std::string trimmed = unicode::trimmingWhitespaceAndNewlines(host);
    if (!trimmed.empty() && unicode::isValidUtf8(trimmed)) return trimmed;
    return "Linux";
}

std::string DeviceName::current() { return resolve(Defaults::standard(), hostName()); }

} // namespace platform
