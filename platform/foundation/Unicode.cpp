#include "platform/foundation/Unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace platform::unicode {

namespace {
// Break iterators and collators are costly to create and not thread safe: one per thread.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> b(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            b.reset();
        return b;
    }();
    return it.get();
}

icu::Collator* caseInsensitiveCollator() {
    thread_local std::unique_ptr<icu::Collator> c = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The C/POSIX locale maps to ICU's "en_US_POSIX", whose collation orders ASCII by byte value
        // and so makes case a primary difference. "C" means no language preference: use root rules.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()) == "POSIX")
            locale = icu::Locale::getRoot();
        std::unique_ptr<icu::Collator> col(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !col)
            return std::unique_ptr<icu::Collator>();
        // Secondary strength: base letters and accents count, case does not.
        col->setStrength(icu::Collator::SECONDARY);
        return col;
    }();
    return c.get();
}

// Byte offsets of the cluster boundaries, 0 and size included; with a limit, stops once it has found
// more than that many clusters (the last offset is then not the size).
std::vector<std::size_t> boundaries(std::string_view text, std::size_t limit = SIZE_MAX) {
    std::vector<std::size_t> out{0};
    if (text.empty())
        return out;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    icu::BreakIterator* it = characterIterator();
    if (U_FAILURE(status) || !it) {
        if (ut)
            utext_close(ut);
        // Without ICU's rules fall back to code points, which is never longer than the truth.
        std::size_t i = 0;
        while (i < text.size()) {
            UChar32 c;
            int32_t pos = static_cast<int32_t>(i);
            U8_NEXT(text.data(), pos, static_cast<int32_t>(text.size()), c);
            (void)c;
            i = static_cast<std::size_t>(pos);
            out.push_back(i);
            if (out.size() - 1 > limit)
                return out;
        }
        return out;
    }
    it->setText(ut, status);
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        out.push_back(static_cast<std::size_t>(b));
        if (out.size() - 1 > limit)
            break;
    }
    // Detach the iterator from the UText before closing it.
    it->setText(icu::UnicodeString());
    utext_close(ut);
    if (out.back() != text.size() && out.size() - 1 <= limit)
        out.push_back(text.size());
    return out;
}
} // namespace

bool isValidUtf8(std::string_view text) {
    int32_t i = 0;
    const auto n = static_cast<int64_t>(text.size());
    if (n > INT32_MAX)
        return false;
    while (i < n) {
        UChar32 c;
        U8_NEXT(text.data(), i, static_cast<int32_t>(n), c);
        if (c < 0)
            return false;
    }
    return true;
}

std::size_t graphemeCount(std::string_view text) {
    return boundaries(text).size() - 1;
}

std::size_t graphemeCountUpTo(std::string_view text, std::size_t cap) {
    if (cap == 0)
        return 0;
    return std::min(boundaries(text, cap).size() - 1, cap);
}

std::vector<std::string> graphemes(std::string_view text) {
    auto b = boundaries(text);
    std::vector<std::string> out;
    out.reserve(b.size() - 1);
    for (std::size_t i = 1; i < b.size(); ++i)
        out.emplace_back(text.substr(b[i - 1], b[i] - b[i - 1]));
    return out;
}

std::string normalizedNfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString n = nfc->normalize(u, status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    n.toUTF8String(out);
    return out;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    // Invalid bytes would all turn into U+FFFD and compare equal; such texts only match byte for byte.
    if (!isValidUtf8(a) || !isValidUtf8(b))
        return false;
    return normalizedNfc(a) == normalizedNfc(b);
}

std::weak_ordering localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    icu::Collator* c = caseInsensitiveCollator();
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = UCOL_EQUAL;
    if (c) {
        r = c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                           icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    }
    if (!c || U_FAILURE(status)) {
        int cmp = a.compare(b);
        return cmp < 0   ? std::weak_ordering::less
               : cmp > 0 ? std::weak_ordering::greater
                         : std::weak_ordering::equivalent;
    }
    return r == UCOL_LESS      ? std::weak_ordering::less
           : r == UCOL_GREATER ? std::weak_ordering::greater
                               : std::weak_ordering::equivalent;
}

bool isWhitespaceOrNewline(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    auto cat = u_charType(static_cast<UChar32>(c));
    return cat == U_SPACE_SEPARATOR || cat == U_LINE_SEPARATOR || cat == U_PARAGRAPH_SEPARATOR;
}

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    const auto n = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    int32_t start = 0;
    while (start < n) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(text.data(), next, n, c);
        if (c < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(c)))
            break;
        start = next;
    }
    int32_t end = n;
    while (end > start) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(text.data(), start, prev, c);
        if (c < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(c)))
            break;
        end = prev;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

} // namespace platform::unicode
