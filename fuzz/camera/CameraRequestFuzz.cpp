// What a desktop asks of the camera: a resolution text. Whatever it says, the size is a valid even
// size within the encoder's range, or the default.
#include "Quorvellan/camera/CameraEngine.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto [w, h] = quorvellan::CameraEngine::dimensions(text);
    const bool valid = w >= 2 && w <= 4096 && h >= 2 && h <= 4096 && w % 2 == 0 && h % 2 == 0;
    if (!valid) std::abort();
    // A text naming an explicit size is read back as that size.
    const std::string canonical = std::to_string(w) + "x" + std::to_string(h);
    if (quorvellan::CameraEngine::dimensions(canonical) != std::make_pair(w, h)) std::abort();
    return 0;
}
