/*
 * Maps each weight to its CSS-style number, returning 400 for any value outside the enumeration.
 */
#include "platform/graphics/Font.hpp"

namespace platform {

int Font::numericWeight() const {
    switch (weight) {
    case FontWeight::regular: return 400;
    case FontWeight::medium: return 500;
    case FontWeight::semibold: return 600;
    case FontWeight::bold: return 700;
    case FontWeight::heavy: return 800;
    }
    return 400;
}

} // namespace platform
