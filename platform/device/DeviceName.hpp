#pragma once
// The device's user-visible name: the one the user set in the preferences (key "device-name"), else
// the machine's host name. Trimmed of white space; never empty.
#include <string>
#include <string_view>

namespace platform {

class Defaults;

class DeviceName {
public:
    static constexpr std::string_view kDefaultsKey = "device-name";
    // Reads the standard preferences and the host name afresh.
    static std::string current();
    // The same rule against given preferences and host name (tests).
    static std::string resolve(const Defaults& defaults, std::string_view hostName);
    static std::string hostName();
};

} // namespace platform
