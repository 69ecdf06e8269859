#pragma once
// The system font: Inter at a size (points) and weight, optionally with tabular (monospaced) digits.
#include <string>

namespace platform {

enum class FontWeight { regular, medium, semibold, bold, heavy };

struct Font {
    double size = 17;
    FontWeight weight = FontWeight::regular;
    bool monospacedDigits = false;
    friend bool operator==(const Font&, const Font&) = default;

    static Font system(double size, FontWeight weight = FontWeight::regular) { return {size, weight, false}; }
    static Font monospacedDigitSystem(double size, FontWeight weight = FontWeight::regular) {
        return {size, weight, true};
    }
    Font withSize(double s) const { return {s, weight, monospacedDigits}; }

    // The family asked of fontconfig; DejaVu Sans stands in where Inter is missing.
    static const char* familyName() { return "Inter, DejaVu Sans"; }
    // CSS-style numeric weight (regular 400 ... heavy 800).
    int numericWeight() const;
};

} // namespace platform
