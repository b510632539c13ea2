#include "serviceinfo/ServiceInfoAwareDeviceMaintenanceStrategy.h"

#include <vector>

#include "protocol/ExtendedFrame.h"
#include "platform/KvException.h"
#include "serviceinfo/ServiceInfo.h"

namespace KvCom {

namespace {
constexpr std::uint8_t kWriteRecord = 0x30;
constexpr std::uint8_t kReadRecord = 0x31;
// Header, command byte, record and end.
constexpr std::size_t kRecordFrameSize = ExtendedFrame::kHeaderSize + ServiceInfo::kRecordSize + 1;
// A display that does not know the command answers like an identification
// request: 0xFE, or its type code.
constexpr std::uint8_t kIdentificationAnswer = 0xFE;
}  // namespace

void ServiceInfoAwareDeviceMaintenanceStrategy::receiveServiceInformation(SerialPort& port, const ServiceInfo& info)
{
    std::vector<std::uint8_t> record = info.writeObject();
    port.purge();
    // The displays take the header byte by byte; keep it that way.
    port.writeByte(ExtendedFrame::kStart);
    port.writeByte(deviceType);
    port.writeByte(static_cast<std::uint8_t>(ServiceInfo::kRecordSize + 1));
    port.writeByte(kWriteRecord);
    port.writeBuffer(record.data(), static_cast<unsigned>(record.size()));
    port.writeByte(ExtendedFrame::kEnd);

    std::uint8_t answer[ExtendedFrame::kAckSize] = {};
    unsigned arrived = port.readBuffer(answer, sizeof answer);
    if (!ExtendedFrame::isExactAcknowledgement(answer, arrived, deviceType))
        throw ServiceInfoNotSent();
}

void ServiceInfoAwareDeviceMaintenanceStrategy::sendServiceInformation(SerialPort& port, ServiceInfo& info)
{
    port.purge();
    std::vector<std::uint8_t> request = ExtendedFrame::build(deviceType, kReadRecord);
    port.writeBuffer(request.data(), static_cast<unsigned>(request.size()));

    std::uint8_t answer[kRecordFrameSize] = {};
    if (port.readBuffer(answer, 2) == 0)
        throw CannotReadFromPortException();
    if (answer[0] == kIdentificationAnswer || answer[0] == deviceType) {
        port.purge();
        throw ServiceInfoNotReceived();
    }
    std::size_t length = 2 + port.readBuffer(answer + 2, kRecordFrameSize - 2);

    // The count byte is not compared: the record's own checks follow.
    if (length < ExtendedFrame::kRequestSize || !ExtendedFrame::isHeader(answer, deviceType, kReadRecord) ||
        answer[length - 1] != ExtendedFrame::kEnd)
        throw ServiceInfoNotReceived();
    info.readObject(answer + ExtendedFrame::kHeaderSize, length - ExtendedFrame::kRequestSize);
}

}  // namespace KvCom
