/*
 * Builds the numbered key names and writes a modifier set in kModifierOrder's order, keeping only
 * the names found there.
 */
#include "Quorvellan/input/KeyNames.hpp"

namespace quorvellan::keys {

std::string functionKey(int n) { return "f" + std::to_string(n); }
std::string numpadDigit(int n) { return "numpad_" + std::to_string(n); }

std::vector<std::string> orderedModifiers(const std::set<std::string>& modifiers) {
    std::vector<std::string> out;
    for (std::string_view m : kModifierOrder)
        if (modifiers.count(std::string(m))) out.emplace_back(m);
    return out;
}

} // namespace quorvellan::keys
