#pragma once
// The small vector pictures of the macOS function keys and the lock key. Drawn in a centred square
// inset by 6 % of the view's shorter side, so a glyph keeps its shape whatever the key's aspect.
#include "Quorvellan/input/RemoteKeyboardKeys.hpp"
#include "platform/ui/View.hpp"

namespace quorvellan {

class KeyboardFunctionGlyphView : public platform::View {
public:
    explicit KeyboardFunctionGlyphView(FunctionIcon icon);
    FunctionIcon icon() const { return icon_; }

    void draw(platform::GraphicsContext& ctx, const platform::Rect& rect) override;
    bool drawsContent() const override { return true; }

    // The drawing square (origin and side) and line width for a rect; for tests and the key.
    struct Square {
        double ox, oy, side, lineWidth;
    };
    static Square squareFor(const platform::Rect& rect);
    // Draws the icon into rect of any context (the view's draw calls this).
    static void drawIcon(platform::GraphicsContext& ctx, FunctionIcon icon, const platform::Rect& rect);

private:
    FunctionIcon icon_;
};

} // namespace quorvellan
