// Which strategy of each family a display gets, from its type code and its
// protocol version. The rows of each family sit in a file of their own
// beside the device, which calls these when it is built and when its
// firmware changed; the families themselves know nothing of the choice.
#ifndef KV_DEVICE_STRATEGYSELECTION_H
#define KV_DEVICE_STRATEGYSELECTION_H

#include <cstdint>
#include <memory>

#include "platform/SerialPort.h"

namespace KvCom {

class MorvaneDevice;
class ServiceInfoMaintenanceStrategy;
class SerialNumberRequestStrategy;
class FirmwareUploadStrategy;
class FileTransferStrategy;
class DeviceMaintenanceStrategy;
class MonitorModeStrategy;

namespace StrategySelection {

std::unique_ptr<ServiceInfoMaintenanceStrategy> serviceInfoStrategy(std::uint8_t type, int version);
// The new strategy reads the serial number through the port; the port errors
// of the framed displays pass on.
std::unique_ptr<SerialNumberRequestStrategy> serialNumberStrategy(std::uint8_t type, int version, SerialPort& port);
// The strategy keeps the device, without owning it. The version plays no part.
std::unique_ptr<FirmwareUploadStrategy> firmwareUploadStrategy(std::uint8_t type, MorvaneDevice& device);
std::unique_ptr<FileTransferStrategy> fileTransferStrategy(std::uint8_t type, int version);
std::unique_ptr<DeviceMaintenanceStrategy> maintenanceStrategy(std::uint8_t type, int version);
// The version plays no part.
std::unique_ptr<MonitorModeStrategy> monitorModeStrategy(std::uint8_t type);

}  // namespace StrategySelection
}  // namespace KvCom

#endif
