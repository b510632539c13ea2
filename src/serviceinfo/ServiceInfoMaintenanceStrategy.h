// Moving the 20-byte service information record between the computer and
// the display. Names follow the display's point of view:
// receiveServiceInformation writes the record into the display,
// sendServiceInformation reads it from there.
#ifndef KV_SERVICEINFO_SERVICEINFOMAINTENANCESTRATEGY_H
#define KV_SERVICEINFO_SERVICEINFOMAINTENANCESTRATEGY_H

#include "platform/SerialPort.h"
#include "platform/Text.h"

namespace KvCom {

class ServiceInfo;

// The virtual slots are part of the interface: keep their order.
class ServiceInfoMaintenanceStrategy {
public:
    virtual void receiveServiceInformation(SerialPort& port, const ServiceInfo& info) = 0;
    virtual void sendServiceInformation(SerialPort& port, ServiceInfo& info) = 0;
    virtual bool isServiceSupported(int service) const = 0;
    virtual ServiceInfoMaintenanceStrategy* clone() const = 0;

protected:
    [[noreturn]] virtual void notSupported(KvStringView tag) const;

public:
    virtual ~ServiceInfoMaintenanceStrategy();

protected:
    ServiceInfoMaintenanceStrategy() = default;
    ServiceInfoMaintenanceStrategy(const ServiceInfoMaintenanceStrategy&) = default;
    ServiceInfoMaintenanceStrategy& operator=(const ServiceInfoMaintenanceStrategy&) = default;
};

// For displays that keep no service information; the port is never touched.
class NoServiceInfoMaintenanceStrategy : public ServiceInfoMaintenanceStrategy {
public:
    NoServiceInfoMaintenanceStrategy() = default;

    void receiveServiceInformation(SerialPort& port, const ServiceInfo& info) override;
    void sendServiceInformation(SerialPort& port, ServiceInfo& info) override;
    bool isServiceSupported(int) const override { return false; }
    ServiceInfoMaintenanceStrategy* clone() const override { return new NoServiceInfoMaintenanceStrategy(); }
};

}  // namespace KvCom

#endif
