#pragma once
// The camera screen's button symbols, drawn here as line glyphs in the dashboard glyphs' style
// (white strokes on a unit box, rounded caps) and handed to buttons as template images, so that each
// shows in its button's tint.
#include "platform/graphics/Image.hpp"

namespace quorvellan {

enum class CameraSymbol { flip, light, lightOn, video, stop, microphone };

// A template image of `points` × `points` at `scale` pixels per point. Main thread (kept per size).
platform::Image cameraSymbolImage(CameraSymbol symbol, double points = 18, double scale = 2);

} // namespace quorvellan
