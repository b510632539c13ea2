// The 20-byte service information record a display keeps, two ways: decoded
// alone from raw bytes, and as it reaches the host through getServiceBytes
// and processServiceBytes of a display that answers with it.
//
// Alone: a refused record leaves every field as it was; an accepted one
// encodes to the bytes it came from, with months folded into 1 to 12, the
// two-digit years as they read back, the status bits reduced to one code and
// the unused bytes cleared, and that encoding reads back to itself.
//
// Through the host: a record that reads gives its next maintenance month and
// its due flags; a damaged one is replaced by a fresh record that is written
// back once; too few bytes count as no service information; every text the
// host gets stays terminated within its field.
//
// First byte: bit 0 picks the way. Through the host the next two bytes give
// the current month and year, the one after the length of the serial number
// that follows; the rest is the record as the display sends it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/HostLibrary.h"
#include "host/ServiceBytesRecord.h"
#include "platform/Clock.h"
#include "platform/KvException.h"
#include "serviceinfo/ServiceInfo.h"
#include "FuzzCheck.h"

using namespace KvCom;

namespace {

using KvFuzz::check;

// Month byte as the record reads it back: folded into 1 to 12.
int foldedMonth(int byte) { return byte == 0 ? 12 : (byte - 1) % 12 + 1; }
// Two-digit year byte as it is written after being read: 0 reads as 2000,
// which is written as 100; 101 and above read as 2001 and later.
int rewrittenYear(int byte) { return byte == 0 ? 100 : (byte > 100 ? byte - 100 : byte); }
int fullYear(int byte) { return byte >= 90 ? byte + 1900 : byte + 2000; }

std::vector<std::uint8_t> expectedEncoding(const std::uint8_t* r)
{
    std::vector<std::uint8_t> e(ServiceInfo::kRecordSize, 0);
    e[0] = r[0];
    e[1] = r[1];
    e[2] = r[2];
    e[3] = static_cast<std::uint8_t>(foldedMonth(r[3]));
    e[4] = static_cast<std::uint8_t>(rewrittenYear(r[4]));
    e[5] = r[5];
    for (int at : {6, 8, 10, 13}) {
        if (r[at] != 0) {
            e[at] = static_cast<std::uint8_t>(foldedMonth(r[at]));
            e[at + 1] = static_cast<std::uint8_t>(rewrittenYear(r[at + 1]));
        }
    }
    e[12] = r[12];
    e[15] = static_cast<std::uint8_t>((r[15] & 0x01) | ((r[15] & 0x02) ? 0x02 : (r[15] & 0x04) ? 0x04 : 0));
    return e;
}

bool acceptable(const std::uint8_t* r, std::size_t size)
{
    return size >= ServiceInfo::kRecordSize && r[0] != 0 && r[16] == 0 && r[17] == 0 && r[18] == 0 && r[19] == 0;
}

void recordAlone(const std::uint8_t* data, std::size_t size)
{
    // An exact copy, so that the sanitizer sees a read past the bytes given.
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size ? size : 1]);
    std::memcpy(bytes.get(), data, size);

    ServiceInfo info;
    info.setDealerId(4242);
    info.setMaintenanceIntervalYears(9);
    const std::vector<std::uint8_t> before = info.writeObject();
    try {
        info.readObject(bytes.get(), size);
    } catch (const WrongStreamSize&) {
        check(size < ServiceInfo::kRecordSize);
        check(info.writeObject() == before);
        return;
    } catch (const ServiceInfoCorrupted&) {
        check(!acceptable(data, size));
        check(info.writeObject() == before);
        return;
    }
    check(acceptable(data, size));
    const std::vector<std::uint8_t> encoded = info.writeObject();
    check(encoded == expectedEncoding(data));
    check(info.getDeliveryDate().getYear() == fullYear(data[4]));

    // Years after 2089 have no two-digit form of their own: 2152 is written
    // as 152 and reads back as 2052. Within the range the encoding is stable.
    bool inRange = data[4] < 190;
    for (int at : {6, 8, 10, 13})
        inRange = inRange && (data[at] == 0 || data[at + 1] < 190);
    ServiceInfo again;
    again.readObject(encoded.data(), encoded.size());
    if (inRange)
        check(again.writeObject() == encoded);
}

class FixedClock : public Clock {
public:
    explicit FixedClock(SystemTime now) : now(now) {}
    SystemTime localTime() override { return now; }
    SystemTime utcTime() override { return now; }
    std::uint32_t tickCount() override { return ticks; }
    void sleep(std::uint32_t milliseconds) override { ticks += milliseconds; }
    void waitFor(std::condition_variable&, std::unique_lock<std::mutex>&, std::uint32_t milliseconds) override
    {
        ticks += milliseconds;
    }

private:
    SystemTime now;
    std::uint32_t ticks = 0;
};

class RecordDisplay : public HostDevice {
public:
    RecordDisplay(KvString serial, const std::uint8_t* record, std::size_t size, std::vector<std::vector<std::uint8_t>>& written)
        : serial(std::move(serial)), record(record, record + size), written(written)
    {
    }
    void getServiceInformationAndSerialNumber(ServiceInfo& info, KvString& serialNumber) override
    {
        serialNumber = serial;
        info.readObject(record.data(), record.size());
    }
    void receiveServiceInformation(const ServiceInfo& info) override { written.push_back(info.writeObject()); }
    std::uint8_t getDeviceType() override { return 0x84; }
    KvString getSerialNumber() override { return serial; }
    int getDeliveryYear() override { throw DeliveryYearNotAvailable(u""); }

private:
    KvString serial;
    std::vector<std::uint8_t> record;
    std::vector<std::vector<std::uint8_t>>& written;
};

// The month as "M/YYYY", so that the text tells which month was asked for;
// no strings of its own, so the record has no contact lines.
class PlainTexts : public TextSource {
public:
    KvString loadString(unsigned, std::size_t, std::uint16_t) override { return KvString(); }
    KvString formatMonthYear(const MonthYear& date, std::uint16_t) override
    {
        return toDecimal(date.getMonth()) + u"/" + toDecimal(date.getYear());
    }
    KvString localizedCountryName(const KvString& englishName, std::size_t capacity) override
    {
        return englishName.substr(0, capacity - 1);
    }
};

class NoThreads : public ThreadStarter {
public:
    std::unique_ptr<ReminderThread> start(std::function<void()>) override { return nullptr; }
};

template <std::size_t N>
bool terminated(const char16_t (&field)[N])
{
    for (char16_t c : field)
        if (c == 0)
            return true;
    return false;
}

void checkTexts(const ServiceBytesRecord& r)
{
    check(terminated(r.serialNumber) && terminated(r.nextMaintenanceText));
    check(terminated(r.dealer.dealerName) && terminated(r.dealer.dealerName2) && terminated(r.dealer.dealerStreet) &&
          terminated(r.dealer.dealerCity) && terminated(r.dealer.dealerCountry) &&
          terminated(r.dealer.dealerPhoneLine) && terminated(r.dealer.dealerEmailLine) &&
          terminated(r.dealer.dealerHomepageLine));
}

KvString monthText(int month, int year) { return toDecimal(month) + u"/" + toDecimal(year); }

void recordThroughHost(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return;
    SystemTime today;
    today.month = static_cast<std::uint16_t>(1 + data[0] % 12);
    today.year = static_cast<std::uint16_t>(1990 + data[1] % 100);
    today.day = 15;
    FixedClock fixed(today);
    ScopedClock scope(fixed);

    std::size_t serialLength = std::min<std::size_t>(data[2] % 48, size - 3);
    KvString serial;
    for (std::size_t i = 0; i < serialLength; ++i)
        serial.push_back(static_cast<char16_t>(data[3 + i]));
    const std::uint8_t* record = data + 3 + serialLength;
    const std::size_t recordSize = size - 3 - serialLength;

    std::vector<std::vector<std::uint8_t>> written;
    NoThreads threads;
    HostServices services;
    services.openDevice = [&](int, const KvString&) -> std::unique_ptr<HostDevice> {
        return std::make_unique<RecordDisplay>(serial, record, recordSize, written);
    };
    services.texts = std::make_shared<PlainTexts>();
    services.threads = &threads;
    HostLibrary library(std::move(services));

    ServiceBytesRecord got;
    std::memset(&got, 0, sizeof got);
    check(library.getServiceBytes(u"COM3", &got, 0x0409) == 0);
    checkTexts(got);
    check(got.hasSerialNumber == (serial.empty() ? 0 : 1));
    // A display may put a zero byte into its number; the host sees the text
    // up to it.
    KvStringView shown = KvStringView(serial).substr(0, ServiceBytesRecord::kTextLength - 1);
    shown = shown.substr(0, shown.find(u'\0'));
    check(KvStringView(got.serialNumber) == shown);
    check(got.hasDealer == 1);

    const bool enough = recordSize >= ServiceInfo::kRecordSize;
    const bool reads = acceptable(record, recordSize);
    const int thisMonth = today.month;
    const int thisYear = today.year;
    if (!enough) {
        check(got.hasNextMaintenance == 0 && got.maintenanceOverdue == 0);
        check(written.empty());
    } else if (!reads) {
        // A fresh record, maintained this month, goes back to the display.
        check(written.size() == 1);
        ServiceInfo fresh;
        fresh.readObject(written[0].data(), written[0].size());
        check(fresh.getRecordVersion() == 1 && fresh.getDealerId() == ServiceInfo::kDefaultDealerNumber);
        check(fresh.getDeliveryDate().getMonth() == thisMonth && fresh.getDeliveryDate().getYear() == thisYear);
        check(got.hasNextMaintenance == 1 && got.maintenanceOverdue == 0);
        check(KvStringView(got.nextMaintenanceText) == monthText(thisMonth, thisYear + 2));
    } else {
        check(written.empty());
        const bool last = record[10] != 0;
        const int month = foldedMonth(last ? record[10] : record[3]);
        const int year = fullYear(last ? record[11] : record[4]) + record[12];
        check(got.hasNextMaintenance == 1);
        check(KvStringView(got.nextMaintenanceText) == monthText(month, year));
        const bool overdue = thisYear > year || (thisYear == year && thisMonth > month);
        check(got.maintenanceOverdue == (overdue ? 1 : 0));
    }

    // The same display through processServiceBytes: the code follows the
    // record's reminder and age notice months (the controller has read it).
    std::memset(&got, 0, sizeof got);
    const int code = library.processServiceBytes(u"COM3", &got, 0x0409);
    checkTexts(got);
    if (!enough) {
        check(code == 0);
    } else if (!reads) {
        check(code == 3);
        check(written.size() == 1);
    } else {
        auto due = [&](int at) {
            if (record[at] == 0)
                return false;
            const int m = foldedMonth(record[at]);
            const int y = fullYear(record[at + 1]);
            return thisYear > y || (thisYear == y && thisMonth >= m);
        };
        check(code == (due(13) ? 1 : due(6) ? 2 : 0));
        check(written.empty());
    }
    library.shutdown(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        recordThroughHost(data + 1, size - 1);
    else
        recordAlone(data + 1, size - 1);
    return 0;
}
