#include <gtest/gtest.h>

#include "SimPorts.h"
#include "host/MorvaneHostDevice.h"
#include "platform/KvException.h"
#include "serviceinfo/ServiceInfo.h"
#include "sim/ServiceInformationHandler.h"
#include "support/FakeClock.h"

namespace {

using namespace KvCom;
using KvTest::SimPortFactory;

TEST(MorvaneHostDevice, OpensByComNumberOrByTheFullHidPath)
{
    KvTest::FakeClockScope fakeTime;
    auto display = KvSim::makeDisplay(0x74, 2);
    SimPortFactory ports(*display);

    std::unique_ptr<HostDevice> com = openMorvaneDevice(5, u"com5:");
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(com->getDeviceType(), 0x74);
    EXPECT_EQ(com->getSerialNumber(), u"PL40-1100123");
    EXPECT_EQ(com->getDeliveryYear(), 11);

    std::unique_ptr<HostDevice> hid = openMorvaneDevice(0, KvTest::kHidPath);
    ASSERT_NE(hid, nullptr);
    EXPECT_EQ(ports.opened(), (std::vector<std::string>{"COM5", "HID " + toUtf8(KvTest::kHidPath)}));

    ServiceInfo info;
    KvString serial = u"old";
    hid->getServiceInformationAndSerialNumber(info, serial);
    EXPECT_EQ(serial, u"PL40-1100123");
    EXPECT_EQ(info.writeObject(), KvSim::ServiceInformationHandler::defaultRecord());
    info.setDealerId(7);
    hid->receiveServiceInformation(info);
    EXPECT_EQ(display->state().bytes("serviceinfo.record"), info.writeObject());
}

TEST(MorvaneHostDevice, NoDisplayMeansNoDevice)
{
    KvTest::FakeClockScope fakeTime;
    auto display = KvSim::makeDisplay(0x74, 2);
    display->addFault(KvSim::SimFault::silence().forHandler("identification"));
    SimPortFactory ports(*display);
    EXPECT_THROW(openMorvaneDevice(3, u"COM3"), NoDeviceFoundException);
    EXPECT_THROW(openMorvaneDevice(0, u"LPT1"), NoDeviceFoundException);
}

TEST(MorvaneHostDevice, SerialNumberIsStoredEvenWhenTheRecordIsDamaged)
{
    KvTest::FakeClockScope fakeTime;
    auto display = KvSim::makeDisplay(0x74, 2);
    KvSim::Bytes damaged = KvSim::ServiceInformationHandler::defaultRecord();
    damaged[17] = 1;
    display->state().set("serviceinfo.record", damaged);
    SimPortFactory ports(*display);
    std::unique_ptr<HostDevice> device = openMorvaneDevice(1, u"COM1");
    ServiceInfo info;
    KvString serial;
    EXPECT_THROW(device->getServiceInformationAndSerialNumber(info, serial), ServiceInfoCorrupted);
    EXPECT_EQ(serial, u"PL40-1100123");

    ports.failOpens = true;
    serial = u"old";
    EXPECT_THROW(device->getServiceInformationAndSerialNumber(info, serial), UnableToOpenPortException);
    EXPECT_EQ(serial, u"") << "nothing was read";
}

}  // namespace
