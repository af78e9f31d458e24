#include "Engine/core/Updates.h"

#include <gtest/gtest.h>

TEST(Updates, AControllerExistsExactlyWhenAFeedIsConfigured)
{
    EXPECT_EQ(Updates::makeController(""), nullptr);
    const auto controller = Updates::makeController("https://example.org/appcast.xml");
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->feed().toString(), "https://example.org/appcast.xml");
    // The default build names no feed: no controller, so the menu command is disabled.
    EXPECT_EQ(Updates::configuredFeed().isEmpty(), Updates::shared().controller() == nullptr);
    EXPECT_EQ(&Updates::shared(), &Updates::shared());
}
