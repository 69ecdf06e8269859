#pragma once
// Small text helpers shared by the app's sources (one definition, so sources compiled together in
// one unit never define the same helper twice).
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace quorvellan::apptext {

// ASCII lower case; other bytes stay as they are.
inline std::string lowercased(std::string_view text) {
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Without the blanks (space, tab, line breaks, vertical tab, form feed) at either end.
inline std::string trimmed(std::string_view text) {
    constexpr std::string_view blank = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blank) - first + 1));
}

// The session client's status word of an open session.
inline constexpr std::string_view kConnected = "CONNECTED";

} // namespace quorvellan::apptext
