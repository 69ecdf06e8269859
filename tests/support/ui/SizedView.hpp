#pragma once
// A view with a fixed intrinsic size that a test can change: a stand-in for a label or button.
#include "platform/ui/View.hpp"

namespace platform::testing {

class SizedView : public View {
public:
    explicit SizedView(Size s) : size_(s) {}
    Size intrinsicContentSize() const override { return size_; }
    void setSize(Size s) {
        size_ = s;
        invalidateIntrinsicContentSize();
    }

private:
    Size size_;
};

} // namespace platform::testing
