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

} // namespace quorvellan::apptext
