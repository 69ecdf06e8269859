/*
 * Tests how stored consent is read. DefaultsMediaPermissions maps the exact status words stored
 * under a per-media Defaults key to AuthorizationStatus. Anything else, whether absent, spelled
 * differently or not a string, reads as notDetermined. Camera and microphone keys are independent.
 * A recording fake can be installed as the process-wide shared instance, and setting null returns
 * to a Defaults-backed one.
 */
#include "platform/device/MediaPermissions.hpp"

#include "platform/foundation/Defaults.hpp"

#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(MediaPermissions, StoredWordsOnlyAndNeverAuthorizedByDefault) {
    struct Case {
        std::optional<std::string> stored;
        AuthorizationStatus expected;
    };
    // Matching is case-sensitive with no trimming: "Authorized" and a trailing space both fall
    // back to notDetermined, so no near-match ever grants access.
    const Case cases[] = {
        {std::nullopt, AuthorizationStatus::notDetermined},
        {"authorized", AuthorizationStatus::authorized},
        {"denied", AuthorizationStatus::denied},
        {"restricted", AuthorizationStatus::restricted},
        {"notDetermined", AuthorizationStatus::notDetermined},
        {"Authorized", AuthorizationStatus::notDetermined}, // exact words only
        {"authorized ", AuthorizationStatus::notDetermined},
        {"", AuthorizationStatus::notDetermined},
    };
    // Every case runs for both media types with a fresh in-memory store, so no value carries over
    // between cases.
    for (MediaType type : {MediaType::video, MediaType::audio}) {
        for (const auto& c : cases) {
            auto defaults = Defaults::inMemory();
            // key(type) selects the camera or microphone key; a case with no stored value writes
            // nothing.
            if (c.stored) defaults->setString(DefaultsMediaPermissions::key(type), *c.stored);
            DefaultsMediaPermissions permissions(defaults);
            EXPECT_EQ(permissions.authorizationStatus(type), c.expected) << c.stored.value_or("(absent)");
        }
    }
    // A number or a flag where a word belongs grants nothing either.
    auto defaults = Defaults::inMemory();
    defaults->setBool(DefaultsMediaPermissions::kCameraKey, true);
    defaults->setInteger(DefaultsMediaPermissions::kMicrophoneKey, 3);
    DefaultsMediaPermissions permissions(defaults);
    EXPECT_EQ(permissions.authorizationStatus(MediaType::video), AuthorizationStatus::notDetermined);
    EXPECT_EQ(permissions.authorizationStatus(MediaType::audio), AuthorizationStatus::notDetermined);
}

TEST(MediaPermissions, CameraAndMicrophoneAreSeparate) {
    auto defaults = Defaults::inMemory();
    defaults->setString(DefaultsMediaPermissions::kCameraKey, "authorized");
    DefaultsMediaPermissions permissions(defaults);
    EXPECT_EQ(permissions.authorizationStatus(MediaType::video), AuthorizationStatus::authorized);
    EXPECT_EQ(permissions.authorizationStatus(MediaType::audio), AuthorizationStatus::notDetermined);
}

TEST(MediaPermissions, RecordingFakeAnswersWhatItIsToldAndKeepsQueries) {
    auto fake = std::make_shared<RecordingMediaPermissions>();
    fake->setStatus(MediaType::audio, AuthorizationStatus::denied);
    // The fake answers with the statuses set on it, notDetermined otherwise, and records each
    // query in order.
    MediaPermissions::setShared(fake);
    EXPECT_EQ(MediaPermissions::shared()->authorizationStatus(MediaType::video), AuthorizationStatus::notDetermined);
    EXPECT_EQ(MediaPermissions::shared()->authorizationStatus(MediaType::audio), AuthorizationStatus::denied);
    EXPECT_EQ(fake->queries(), (std::vector<MediaType>{MediaType::video, MediaType::audio}));
    // With nothing installed, shared() hands out a DefaultsMediaPermissions.
    MediaPermissions::setShared(nullptr);
    EXPECT_NE(dynamic_cast<DefaultsMediaPermissions*>(MediaPermissions::shared().get()), nullptr);
    // Clears the shared slot once more, so later tests start with nothing installed.
    MediaPermissions::setShared(nullptr);
}

} // namespace
