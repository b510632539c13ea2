/*
 * Checks which driver window a search settles on and which messages the later calls send to it.
 * Each test installs a fake window system, sets its fields and calls findDriverWindow, then
 * compares results or recorded messages. The search has to come first, because the query, release
 * and return calls work on the window found last.
 */
#include "platform/DriverWindow.h"

#include <gtest/gtest.h>

#include "support/FakeDriverWindow.h"

using namespace KvCom;
using KvTest::DriverMessage;
using KvTest::FakeDriverWindowScope;
using KvTest::FakeDriverWindowSystem;

namespace {

constexpr auto kServer = FakeDriverWindowSystem::kServerWindow;
constexpr auto kOlder = FakeDriverWindowSystem::kOlderWindow;
constexpr auto kMessage = FakeDriverWindowSystem::kServerMessage;

TEST(DriverWindow, ServerWindowMessagesCarryTheRegisteredNumber)
{
    FakeDriverWindowScope fake;
    fake.system.serverWindow = true;
    fake.system.olderWindow = true;  // the server window is preferred
    fake.system.queryAnswer = 3;

    ASSERT_TRUE(findDriverWindow());
    EXPECT_EQ(driverWindowKind(), ServerDriverWindow);
    EXPECT_EQ(driverServerMessage(), kMessage);
    EXPECT_EQ(queryDriverPort(), 3);
    requestPortRelease();
    returnPortToDriver();

    // In order: the query sends 1 and 2, the release 100 and 1, the return 100 and 0.
    const std::vector<DriverMessage> expected = {
        {kServer, kMessage, 1, 2}, {kServer, kMessage, 100, 1}, {kServer, kMessage, 100, 0}};
    EXPECT_EQ(fake.system.messages(), expected);
}

TEST(DriverWindow, ServerQueryAnswerIsTakenAsItComes)
{
    FakeDriverWindowScope fake;
    fake.system.serverWindow = true;
    // Both bytes are non-zero, so masking or shifting the answer would show; the older window
    // would give 3 here.
    fake.system.queryAnswer = 0x0305;
    ASSERT_TRUE(findDriverWindow());
    EXPECT_EQ(queryDriverPort(), 0x0305);
}

TEST(DriverWindow, OlderWindowUsesFixedMessagesAndTheSecondByteOfTheAnswer)
{
    FakeDriverWindowScope fake;
    fake.system.olderWindow = true;
    // The three bytes differ: shifting by 8 and masking with 0xFF gives 3, any other byte fails.
    fake.system.queryAnswer = 0x12'03'45;

    ASSERT_TRUE(findDriverWindow());
    EXPECT_EQ(driverWindowKind(), OlderDriverWindow);
    EXPECT_EQ(queryDriverPort(), 0x03);
    requestPortRelease();
    returnPortToDriver();

    // Query and return share 0x472, so their place around the release 0x471 tells them apart.
    const std::vector<DriverMessage> expected = {{kOlder, 0x472, 0, 0}, {kOlder, 0x471, 0, 0}, {kOlder, 0x472, 0, 0}};
    EXPECT_EQ(fake.system.messages(), expected);
}

TEST(DriverWindow, NoWindowMeansNoMessages)
{
    FakeDriverWindowScope fake;
    EXPECT_FALSE(findDriverWindow());
    requestPortRelease();
    returnPortToDriver();
    EXPECT_TRUE(fake.system.messages().empty());
}

TEST(DriverWindow, ServerWindowWithoutMessageNumberIsNotUsable)
{
    FakeDriverWindowScope fake;
    fake.system.serverWindow = true;
    // The window exists, but without a message number there is nothing to send it.
    fake.system.registeredMessage = 0;
    EXPECT_FALSE(findDriverWindow());
}

TEST(DriverWindow, EverySearchOverwritesTheLastOne)
{
    FakeDriverWindowScope fake;
    fake.system.olderWindow = true;
    ASSERT_TRUE(findDriverWindow());
    // The failed search must also clear the handle, or the return below would go to the earlier
    // window.
    fake.system.olderWindow = false;
    EXPECT_FALSE(findDriverWindow());
    EXPECT_EQ(driverWindowHandle(), 0u);
    returnPortToDriver();
    EXPECT_TRUE(fake.system.messages().empty());
}

}  // namespace
