// Service information transfer of the displays that keep the record: one
// extended frame each way (command 0x30 writes the record, 0x31 reads it).
#ifndef KV_SERVICEINFO_SERVICEINFOAWAREDEVICEMAINTENANCESTRATEGY_H
#define KV_SERVICEINFO_SERVICEINFOAWAREDEVICEMAINTENANCESTRATEGY_H

#include <cstdint>

#include "protocol/ServiceNumbers.h"
#include "serviceinfo/ServiceInfoMaintenanceStrategy.h"

namespace KvCom {

class ServiceInfoAwareDeviceMaintenanceStrategy : public ServiceInfoMaintenanceStrategy {
public:
    explicit ServiceInfoAwareDeviceMaintenanceStrategy(std::uint8_t type) : deviceType(type) {}

    // Throws ServiceInfoNotSent when the display does not acknowledge exactly.
    void receiveServiceInformation(SerialPort& port, const ServiceInfo& info) override;
    // Throws ServiceInfoNotReceived for an answer that is no record frame, and
    // passes on WrongStreamSize and ServiceInfoCorrupted of the record.
    void sendServiceInformation(SerialPort& port, ServiceInfo& info) override;
    bool isServiceSupported(int service) const override { return service == kServiceInformation; }
    ServiceInfoMaintenanceStrategy* clone() const override
    {
        return new ServiceInfoAwareDeviceMaintenanceStrategy(deviceType);
    }

    std::uint8_t getDeviceType() const { return deviceType; }

private:
    std::uint8_t deviceType;
};

}  // namespace KvCom

#endif
