/*
 * Checks which maintenance strategy the selection returns for a device type and a protocol
 * version. The extended families are recognised by a dynamic cast and asked for the type and
 * legacy flag they carry. The plain family is compared by its exact dynamic type, so a subclass
 * would not pass.
 */
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "device/StrategySelection.h"
#include "maintenance/BrailleSystemVersion2000MaintenanceStrategy.h"
#include "maintenance/ExtendedMaintenanceStrategies.h"

using namespace KvCom;

namespace {

TEST(MaintenanceSelection, ExtendedStrategiesKeepTypeAndLegacyFlag)
{
    // In these rows the flag is 1 at version 0 and 0 at the other versions, negative ones
    // included: 84 with -1 gives 0.
    struct Case {
        int type;
        int version;
        bool kvBrlOs;
        std::uint8_t legacy;
    } cases[] = {
        {84, 0, true, 1}, {84, 1, true, 0}, {84, 257, true, 0}, {84, -1, true, 0},
        {129, 0, false, 1}, {139, 2, false, 0}, {134, -5, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " version " + std::to_string(c.version));
        auto strategy = StrategySelection::maintenanceStrategy(static_cast<std::uint8_t>(c.type), c.version);
        if (c.kvBrlOs) {
            auto* kv = dynamic_cast<KvBrlOsMaintenanceStrategy*>(strategy.get());
            ASSERT_NE(kv, nullptr);
            EXPECT_EQ(kv->getDeviceType(), c.type);
            EXPECT_EQ(kv->getLegacyFlag(), c.legacy);
            // Service 14 goes against the flag: type 84 at version 0 has flag 1 and must refuse
            // it.
            EXPECT_EQ(kv->isServiceSupported(14), c.legacy == 0);
        } else {
            auto* dnx = dynamic_cast<DnxMaintenanceStrategy*>(strategy.get());
            ASSERT_NE(dnx, nullptr);
            EXPECT_EQ(dnx->getDeviceType(), c.type);
            EXPECT_EQ(dnx->getLegacyFlag(), c.legacy);
        }
    }
}

TEST(MaintenanceSelection, VersionsOutsideTheGenerationsGetTheFirst)
{
    for (int version : {-1, 0, 4, 256, 0x7FFF}) {
        auto strategy = StrategySelection::maintenanceStrategy(5, version);
        EXPECT_EQ(typeid(*strategy).name(), std::string(typeid(BrailleSystemVersion2000MaintenanceStrategy).name()))
            << version;
    }
}

}  // namespace
