#pragma once
// A one-line text field. It edits from keyboard text input while it is the first responder
// (a tap makes it so), shows a placeholder while empty, and asks shouldReturn when return is
// pressed. Keyboard look settings (type, return key, capitalisation, correction, content type,
// accessory view) are kept for the platform and not acted on here: there is no soft keyboard.
#include "platform/graphics/Text.hpp"
#include "platform/ui/Control.hpp"

#include <functional>
#include <memory>
#include <string>

namespace platform {

enum class KeyboardType { defaultType, url, numberPad, asciiCapable };
enum class ReturnKeyType { defaultKey, next, done, go };
enum class TextFieldViewMode { never, whileEditing, unlessEditing, always };

class TextField : public Control {
public:
    TextField();

    const std::string& text() const { return text_; }
    // From code: no editing-changed event.
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) {
        if (placeholder_ == p) return;
        placeholder_ = std::move(p), setNeedsDisplay();
    }
    Color placeholderColor() const { return placeholderColor_; }
    void setPlaceholderColor(const Color& c) {
        if (placeholderColor_ == c) return;
        placeholderColor_ = c, setNeedsDisplay();
    }
    Color textColor() const { return style_.color; }
    void setTextColor(const Color& c) {
        if (style_.color == c) return;
        style_.color = c, setNeedsDisplay();
    }
    const Font& font() const { return style_.font; }
    void setFont(const Font& f) {
        if (style_.font == f) return;
        style_.font = f, invalidateIntrinsicContentSize(), setNeedsDisplay();
    }
    TextAlignment textAlignment() const { return style_.alignment; }
    void setTextAlignment(TextAlignment a) {
        if (style_.alignment == a) return;
        style_.alignment = a, setNeedsDisplay();
    }

    // A view at the left edge (padding, usually) shown per its mode.
    const std::shared_ptr<View>& leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<View> v);
    TextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(TextFieldViewMode m) {
        if (leftViewMode_ == m) return;
        leftViewMode_ = m, setNeedsLayout();
    }
    TextFieldViewMode clearButtonMode = TextFieldViewMode::never;

    KeyboardType keyboardType = KeyboardType::defaultType;
    ReturnKeyType returnKeyType = ReturnKeyType::defaultKey;
    bool autocapitalization = true;
    bool autocorrection = true;
    std::string textContentType;
    std::shared_ptr<View> inputAccessoryView;

    // Return pressed: answer true to end editing (editingDidEndOnExit follows).
    std::function<bool(TextField&)> shouldReturn;
    // Text typed or deleted by the user.
    std::function<void(TextField&)> onTextChanged;

    bool isEditing() const { return isFirstResponder(); }
    // Where text is drawn (bounds less the left view).
    Rect textRect() const;

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    void insertText(const std::string& text) override;
    void handleKeyCommand(KeyCommand command) override;
    Size intrinsicContentSize() const override;
    void draw(GraphicsContext& ctx, const Rect& rect) override;
    bool drawsContent() const override { return true; }

protected:
    void endTracking(const Touch* touch, const TouchEvent* event) override;
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    void layoutSubviews() override;

private:
    void edited();
    std::string text_;
    std::string placeholder_;
    Color placeholderColor_ = Color::white(0.7, 0.6);
    TextStyle style_;
    std::shared_ptr<View> leftView_;
    TextFieldViewMode leftViewMode_ = TextFieldViewMode::never;
};

} // namespace platform
