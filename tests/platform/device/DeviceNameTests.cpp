/*
 * Checks how a device name is chosen. A non-blank saved setting wins after surrounding whitespace
 * is trimmed. Otherwise the trimmed host name is used, and even an empty host name still yields a
 * non-empty name.
 */
#include "platform/device/DeviceName.hpp"

#include "platform/foundation/Defaults.hpp"

#include <gtest/gtest.h>

TEST(DeviceName, SettingThenHostName) {
    auto defaults = platform::Defaults::inMemory();
    EXPECT_EQ(platform::DeviceName::resolve(*defaults, " desk-host\n"), "desk-host");
    defaults->setString(platform::DeviceName::kDefaultsKey, "  Kim's Phone ");
    EXPECT_EQ(platform::DeviceName::resolve(*defaults, "desk-host"), "Kim's Phone");
    defaults->setString(platform::DeviceName::kDefaultsKey, "   ");
    EXPECT_EQ(platform::DeviceName::resolve(*defaults, "desk-host"), "desk-host");
    EXPECT_FALSE(platform::DeviceName::resolve(*defaults, "").empty());
}
