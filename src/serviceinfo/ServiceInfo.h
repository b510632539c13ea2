// The service information a display keeps about itself: a 20-byte record of
// delivery, dealer, maintenance and reminder months, and its in-memory form.
#ifndef KV_SERVICEINFO_SERVICEINFO_H
#define KV_SERVICEINFO_SERVICEINFO_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "serviceinfo/MonthYear.h"

namespace KvCom {

// What setting up a fresh record needs from the display: the two-digit
// delivery year of its serial number. Throws when the display has none.
class DeliveryYearSource {
public:
    virtual int getDeliveryYear() = 0;

protected:
    ~DeliveryYearSource() = default;
};

class ServiceInfo {
public:
    static constexpr std::size_t kRecordSize = 20;
    // The dealer named by a fresh record: the maker itself.
    static constexpr int kDefaultDealerNumber = 1;
    static constexpr int kDefaultAgeLimitYears = 7;
    static constexpr int kDefaultMaintenanceIntervalYears = 2;

    ServiceInfo() = default;
    ServiceInfo(const ServiceInfo&) = default;
    ServiceInfo& operator=(const ServiceInfo&) = default;
    virtual ~ServiceInfo() = default;

    // Decodes a record; throws WrongStreamSize or ServiceInfoCorrupted and
    // then leaves every field as it was.
    void readObject(const std::uint8_t* bytes, std::size_t count);
    std::vector<std::uint8_t> writeObject() const;

    // Last maintenance (or delivery) plus the maintenance interval.
    MonthYear& nextMaintenance();

    // A fresh record for a display delivered in the given month.
    void reset(const MonthYear& delivery, bool lastMaintenanceNow);
    // The same, delivered this month of the display's delivery year (or of
    // this year when the display cannot tell). A null device counts as one
    // that cannot tell.
    void resetForDevice(DeliveryYearSource* device, bool lastMaintenanceNow);

    int getRecordVersion() const { return recordVersion; }
    void setRecordVersion(int v) { recordVersion = v; }
    int getDealerId() const { return dealerId; }
    void setDealerId(int id) { dealerId = id; }
    MonthYear& getDeliveryDate() { return deliveryDate; }
    const MonthYear& getDeliveryDate() const { return deliveryDate; }
    void setDeliveryDate(const MonthYear& d) { deliveryDate = d; }
    int getAgeLimitYears() const { return ageLimitYears; }
    void setAgeLimitYears(int years) { ageLimitYears = years; }
    bool getHasAgeNoticeDate() const { return hasAgeNoticeDate; }
    void setHasAgeNoticeDate(bool has) { hasAgeNoticeDate = has; }
    MonthYear& getAgeNoticeDate() { return ageNoticeDate; }
    const MonthYear& getAgeNoticeDate() const { return ageNoticeDate; }
    void setAgeNoticeDate(const MonthYear& d) { ageNoticeDate = d; }
    MonthYear& getReservedDate() { return reservedDate; }
    const MonthYear& getReservedDate() const { return reservedDate; }
    void setReservedDate(const MonthYear& d) { reservedDate = d; }
    bool getHasReservedDate() const { return hasReservedDate; }
    void setHasReservedDate(bool has) { hasReservedDate = has; }
    bool getHasLastMaintenance() const { return hasLastMaintenance; }
    void setHasLastMaintenance(bool has) { hasLastMaintenance = has; }
    MonthYear& getLastMaintenance() { return lastMaintenance; }
    const MonthYear& getLastMaintenance() const { return lastMaintenance; }
    void setLastMaintenance(const MonthYear& d) { lastMaintenance = d; }
    bool getStatusFlag() const { return statusFlag; }
    void setStatusFlag(bool flag) { statusFlag = flag; }
    int getStatusCode() const { return statusCode; }
    void setStatusCode(int code) { statusCode = code; }
    int getMaintenanceIntervalYears() const { return maintenanceIntervalYears; }
    void setMaintenanceIntervalYears(int years) { maintenanceIntervalYears = years; }
    bool getHasReminderDate() const { return hasReminderDate; }
    void setHasReminderDate(bool has) { hasReminderDate = has; }
    MonthYear& getMaintenanceReminderDate() { return maintenanceReminderDate; }
    const MonthYear& getMaintenanceReminderDate() const { return maintenanceReminderDate; }
    void setMaintenanceReminderDate(const MonthYear& d) { maintenanceReminderDate = d; }

private:
    int recordVersion = 0;
    int dealerId = 0;
    MonthYear deliveryDate;
    int ageLimitYears = kDefaultAgeLimitYears;
    bool hasAgeNoticeDate = false;
    MonthYear ageNoticeDate;
    MonthYear reservedDate;
    bool hasReservedDate = false;
    bool hasLastMaintenance = false;
    MonthYear lastMaintenance;
    MonthYear nextMaintenanceDate;
    bool statusFlag = false;
    int statusCode = 0;
    int maintenanceIntervalYears = kDefaultMaintenanceIntervalYears;
    bool hasReminderDate = false;
    MonthYear maintenanceReminderDate;
};

}  // namespace KvCom

#endif
