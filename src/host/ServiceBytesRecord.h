// The records the library writes into the host's memory. The host is
// compiled against this layout: every offset and width is fixed.
#ifndef KV_HOST_SERVICEBYTESRECORD_H
#define KV_HOST_SERVICEBYTESRECORD_H

#include <cstddef>
#include <cstdint>

namespace KvCom {

// Eight fields of 128 UTF-16 units, 256 bytes each, without padding, which gives the offsets in
// steps of 256 and the total of 2048 checked below.
struct DealerContactBlock {
    static constexpr std::size_t kFieldLength = 128;

    char16_t dealerName[kFieldLength];
    char16_t dealerName2[kFieldLength];
    char16_t dealerStreet[kFieldLength];
    char16_t dealerCity[kFieldLength];
    char16_t dealerCountry[kFieldLength];
    char16_t dealerPhoneLine[kFieldLength];
    char16_t dealerEmailLine[kFieldLength];
    char16_t dealerHomepageLine[kFieldLength];
};

// Each flag tells whether the text or block after it is filled, except maintenanceOverdue, which
// is itself the answer. The flags are 32-bit integers holding 0 or 1, not bool, whose width is not
// fixed by the language.
struct ServiceBytesRecord {
    // 30 units take 60 bytes, a multiple of four, so the next 32-bit flag follows without padding:
    // 4 + 60 = 64. A serial number of at most 29 characters leaves one unit over.
    static constexpr std::size_t kTextLength = 30;

    std::int32_t hasSerialNumber;
    char16_t serialNumber[kTextLength];
    std::int32_t hasNextMaintenance;
    char16_t nextMaintenanceText[kTextLength];
    std::int32_t maintenanceOverdue;
    std::int32_t hasDealer;
    DealerContactBlock dealer;
};

// Checked first because the sizes below rest on two-byte units.
static_assert(sizeof(char16_t) == 2, "UTF-16 units");
static_assert(offsetof(DealerContactBlock, dealerName) == 0, "layout");
static_assert(offsetof(DealerContactBlock, dealerName2) == 256, "layout");
static_assert(offsetof(DealerContactBlock, dealerStreet) == 512, "layout");
static_assert(offsetof(DealerContactBlock, dealerCity) == 768, "layout");
static_assert(offsetof(DealerContactBlock, dealerCountry) == 1024, "layout");
static_assert(offsetof(DealerContactBlock, dealerPhoneLine) == 1280, "layout");
static_assert(offsetof(DealerContactBlock, dealerEmailLine) == 1536, "layout");
static_assert(offsetof(DealerContactBlock, dealerHomepageLine) == 1792, "layout");
static_assert(sizeof(DealerContactBlock) == 2048, "layout");

static_assert(offsetof(ServiceBytesRecord, hasSerialNumber) == 0, "layout");
static_assert(offsetof(ServiceBytesRecord, serialNumber) == 4, "layout");
static_assert(offsetof(ServiceBytesRecord, hasNextMaintenance) == 64, "layout");
static_assert(offsetof(ServiceBytesRecord, nextMaintenanceText) == 68, "layout");
static_assert(offsetof(ServiceBytesRecord, maintenanceOverdue) == 128, "layout");
static_assert(offsetof(ServiceBytesRecord, hasDealer) == 132, "layout");
static_assert(offsetof(ServiceBytesRecord, dealer) == 136, "layout");
// The dealer block begins at 136 and takes 2048 bytes, giving 2184; a changed field or packing
// stops the build here.
static_assert(sizeof(ServiceBytesRecord) == 2184, "layout");

}  // namespace KvCom

#endif
