#pragma once
// A push button: a title and an image laid out inside content insets and aligned as asked, each
// with values per control state (a state without its own value uses the normal one). System
// buttons dim their title while highlighted.
#include "platform/graphics/Image.hpp"
#include "platform/ui/Control.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"

#include <map>
#include <optional>
#include <string>

namespace platform {

enum class ButtonType { custom, system };
enum class ContentHorizontalAlignment { center, left, right, fill, leading, trailing };
enum class ContentVerticalAlignment { center, top, bottom, fill };

class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::custom);
    ButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, ControlState state = ControlState::normal);
    std::optional<std::string> titleForState(ControlState state) const;
    void setTitleColor(std::optional<Color> color, ControlState state = ControlState::normal);
    Color titleColorForState(ControlState state) const;
    void setImage(std::optional<Image> image, ControlState state = ControlState::normal);
    std::optional<Image> imageForState(ControlState state) const;
    // Moves the image without moving the title: its centre moves by half the difference of
    // opposite insets (left 20 and right 0 move it 10 points right); its size stays.
    void setImageEdgeInsets(std::optional<EdgeInsets> insets, ControlState state = ControlState::normal);
    EdgeInsets imageEdgeInsetsForState(ControlState state) const;
    // What is shown now.
    std::string currentTitle() const { return titleForState(state()).value_or(""); }
    Color currentTitleColor() const { return titleColorForState(state()); }

    // The label and image view inside (their font, alignment and line settings are the button's).
    Label& titleLabel() { return *titleLabel_; }
    ImageView& imageView() { return *imageView_; }

    ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a);
    ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(ContentVerticalAlignment a);
    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets e);
    // Space between the image and the title.
    double imageTitleSpacing() const { return spacing_; }
    void setImageTitleSpacing(double s);

    Size intrinsicContentSize() const override;

protected:
    void layoutSubviews() override;
    void stateDidChange() override;

private:
    void refresh();
    template <class T> static std::optional<T> lookup(const std::map<std::uint32_t, T>& m, ControlState s);
    ButtonType type_;
    std::map<std::uint32_t, std::string> titles_;
    std::map<std::uint32_t, Color> titleColors_;
    std::map<std::uint32_t, Image> images_;
    std::map<std::uint32_t, EdgeInsets> imageInsets_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::center;
    ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::center;
    EdgeInsets contentInsets_;
    double spacing_ = 0;
};

} // namespace platform
