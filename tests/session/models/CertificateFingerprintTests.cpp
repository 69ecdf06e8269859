#include "Quorvellan/session/CertificateFingerprint.hpp"

#include <gtest/gtest.h>

namespace fp = quorvellan::CertificateFingerprint;

TEST(CertificateFingerprint, NormalizeKeepsOnlyLowerHexDigits) {
    const std::string digits = "ab12cd34ef567890ab12cd34ef567890ab12cd34ef567890ab12cd34ef567890";
    struct Case {
        std::string in;
        std::string want;
    } cases[] = {
        {"AB:12:CD:34:EF:56:78:90:AB:12:CD:34:EF:56:78:90:AB:12:CD:34:EF:56:78:90:AB:12:CD:34:EF:56:78:90", digits},
        {"ab 12 cd 34 ef 56 78 90 ab 12 cd 34 ef 56 78 90 ab 12 cd 34 ef 56 78 90 ab 12 cd 34 ef 56 78 90\n", digits},
        {"Ab-12-Cd-34-Ef-56-78-90-ab-12-cd-34-ef-56-78-90ab12cd34ef567890ab12cd34ef567890", digits},
        {"", ""},
        {"::  --", ""},
        // A label is not recognised: its own hex letters stay, so the text never matches.
        {"SHA256:" + digits, "a256" + digits},
        // Letters beyond f and non-ASCII text (a fullwidth A, an accented e) are dropped.
        {"xyz\xef\xbc\xa1\xc3\xa9" "0F", "0f"},
    };
    for (const auto& c : cases) EXPECT_EQ(fp::normalize(c.in), c.want) << c.in;
}

TEST(CertificateFingerprint, Sha256HexIsSixtyFourLowerDigits) {
    EXPECT_EQ(fp::sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    const std::string h = fp::sha256Hex(abc);
    EXPECT_EQ(h, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(fp::normalize(h), h);
}
