#pragma once
// Unicode text rules on ICU, for UTF-8 strings. Invalid UTF-8 sequences count as one replacement
// character each; no function here throws or reads past its input.
#include <compare>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::unicode {

bool isValidUtf8(std::string_view text);

// User-perceived characters (extended grapheme clusters): "é" written as e + combining accent is
// one, a flag or a family emoji is one.
std::size_t graphemeCount(std::string_view text);
// The same count, but at most `cap`: segmenting stops there, so a long text costs no more than its
// first `cap` clusters.
std::size_t graphemeCountUpTo(std::string_view text, std::size_t cap);
// The clusters in order; concatenated they give the input back byte for byte.
std::vector<std::string> graphemes(std::string_view text);

std::string normalizedNfc(std::string_view text);
// Equal after canonical (NFC) normalisation: precomposed and decomposed accents compare equal.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

// Ordering under the user's current locale ignoring case but not accents.
std::weak_ordering localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

// Removes white space and line breaks from both ends: the separators (general categories Zs, Zl,
// Zp), the controls U+0009 to U+000D and U+0085. Zero-width characters are not white space.
std::string trimmingWhitespaceAndNewlines(std::string_view text);
bool isWhitespaceOrNewline(char32_t c);

} // namespace platform::unicode
