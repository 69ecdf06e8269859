#pragma once
// The shell's page builders make their stacks through this one helper (internal to the app).
#include "platform/ui/StackView.hpp"
#include "platform/ui/View.hpp"

#include <memory>
#include <vector>

namespace quorvellan {

// Arranged views are added once the stack exists as a shared object.
inline std::shared_ptr<platform::StackView> makeStack(const std::vector<platform::ViewPtr>& arranged) {
    auto stack = platform::View::make<platform::StackView>();
    for (const auto& v : arranged) stack->addArrangedSubview(v);
    return stack;
}

} // namespace quorvellan
