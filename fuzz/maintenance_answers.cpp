// A display's answer to one maintenance request, as the bytes on the line
// (the first input byte picks the request): every reader must end with its
// result or one of the library's failures, stay inside its buffers, and leave
// the caller's outputs in a defined state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "maintenance/BrailleSystemVersion2000MaintenanceStrategy.h"
#include "maintenance/ExtendedMaintenanceStrategies.h"
#include "platform/Clock.h"
#include "platform/KvException.h"
#include "FuzzCheck.h"

using namespace KvCom;

namespace {

using KvFuzz::check;

// Serves the fuzz input as everything the display sends. Both read calls advance the same cursor,
// so a byte taken by one is gone for the other. At the end they throw, so the readers meet silence
// and not a wait. The bytes are not copied and must outlive the port.
class LinePort : public SerialPort {
public:
    LinePort(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    void writeBuffer(const std::uint8_t*, unsigned) override {}
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override
    {
        unsigned n = 0;
        // A short line gives a partial result: with 3 bytes left, a request for 5 returns 3, and
        // only the next request throws.
        while (n < length && read < size)
            buffer[n++] = data[read++];
        // A request for zero bytes returns 0 even at the end of the line.
        if (n == 0 && length > 0)
            throw CannotReadFromPortException(u"silence");
        return n;
    }
    std::uint8_t readByte() override
    {
        if (read >= size)
            throw CannotReadFromPortException(u"silence");
        return data[read++];
    }
    void purge() override {}
    void setBaudRate(int) override {}
    int getBaudRate() override { return 19200; }
    bool supportsBaudRateChange() override { return false; }
    PortType getPortType() override { return PortType::Native; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t read = 0;
};

// The settling pause after a table activation must not really wait.
class NoWait : public Clock {
public:
    SystemTime localTime() override { return {}; }
    SystemTime utcTime() override { return {}; }
    std::uint32_t tickCount() override { return 0; }
    void sleep(std::uint32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // Declared before the scope that takes a reference to it, so that it is destroyed after that
    // scope.
    NoWait noWait;
    ScopedClock scope(noWait);
    LinePort port(data + 1, size - 1);
    KvBrlOsMaintenanceStrategy strategy(0x54, 0);
    try {
        // The same byte also picks the table in case 5: 11 % 6 is 5, and 11 % 10 then asks for
        // table 1.
        switch (data[0] % 6) {
        case 0: {
            BrailleTableNames names;
            strategy.getBrailleTablesNames(port, names);
            check(names.size() <= 9);
            break;
        }
        case 1: {
            int first = 0, second = 0;
            strategy.getUsedBrailleTables(port, first, second);
            check(first >= 0 && first <= 255 && second >= 0 && second <= 255);
            break;
        }
        case 2: {
            // Guard characters around the buffer the strategy is told about.
            char16_t buffer[12];
            for (char16_t& c : buffer)
                c = u'#';
            bool failed = false;
            try {
                strategy.getBluetoothPin(port, buffer + 1, 10);
            } catch (const KvException&) {
                failed = true;
            }
            // Checked after success and failure alike, which is why the exception is caught here
            // and not by the outer handler.
            check(buffer[0] == u'#' && buffer[11] == u'#');
            bool terminated = false;
            for (int i = 1; i <= 10; ++i)
                terminated = terminated || buffer[i] == 0;
            check(terminated);
            check(!failed || buffer[1] == 0);
            break;
        }
        case 3: {
            // Nonzero start values, so that the zeros checked after a failure must come from the
            // reader.
            BatteryInfo info{1, 1, 1, 1, 1};
            try {
                strategy.requestBatteryInfo(port, &info);
            } catch (const KvException&) {
                check(info.word1 == 0 && info.word2 == 0);
                // Passed on so that the outer handler also checks the message.
                throw;
            }
            check(info.byte1 <= 255 && info.byte2 <= 255 && info.byte3 <= 255);
            break;
        }
        case 4: {
            DeviceDateTime now{1, 1, 1, 1, 1, 1};
            try {
                strategy.getRealTimeClock(port, &now);
            } catch (const KvException&) {
                check(now.year == 0 && now.month == 0 && now.day == 0);
                throw;
            }
            break;
        }
        case 5:
            strategy.activateBrailleTable(port, data[0] % 10);
            break;
        }
    } catch (const KvException& e) {
        // Only the library's own exceptions end here; another type would leave the function and
        // count as a finding.
        check(textLength(e.getMessage()) > 0);
    }
    return 0;
}
