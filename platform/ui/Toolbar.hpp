#pragma once
// A row of bar button items, used as a text field's input accessory. There is no soft keyboard on
// Linux, so a toolbar is built and kept but never shown; its items' actions run when triggered.
#include "platform/ui/View.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class BarButtonItemStyle { plain, done };

class BarButtonItem {
public:
    using Action = std::function<void()>;
    // A titled item.
    BarButtonItem(std::string title, BarButtonItemStyle style, Action action)
        : title_(std::move(title)), style_(style), action_(std::move(action)) {}
    static std::shared_ptr<BarButtonItem> make(std::string title, BarButtonItemStyle style, Action action) {
        return std::make_shared<BarButtonItem>(std::move(title), style, std::move(action));
    }
    // The flexible space between items: no title, no action.
    static std::shared_ptr<BarButtonItem> flexibleSpace() {
        auto item = make("", BarButtonItemStyle::plain, {});
        item->flexible_ = true;
        return item;
    }

    const std::string& title() const { return title_; }
    BarButtonItemStyle style() const { return style_; }
    bool isFlexibleSpace() const { return flexible_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    // What a tap does; false (and nothing) for a disabled item or one without an action.
    bool trigger() {
        if (!enabled_ || !action_) return false;
        action_();
        return true;
    }

private:
    std::string title_;
    BarButtonItemStyle style_;
    Action action_;
    bool flexible_ = false;
    bool enabled_ = true;
};

class Toolbar : public View {
public:
    static constexpr double kHeight = 44;
    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items) { items_ = std::move(items); }
    // The first item with this title, or nullptr.
    std::shared_ptr<BarButtonItem> item(const std::string& title) const {
        for (const auto& i : items_)
            if (!i->isFlexibleSpace() && i->title() == title) return i;
        return nullptr;
    }
    // Sized to fit: as wide as given, one bar high.
    void sizeToFit(double width) { setFrame({{0, 0}, {width, kHeight}}); }

private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
};

} // namespace platform
