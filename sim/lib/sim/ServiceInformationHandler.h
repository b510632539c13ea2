// The service information record a display keeps: read with the extended
// frame command 0x31, written with 0x30 and acknowledged.
//
// Settings (SimState keys):
//   serviceinfo.record   hex, the 20 bytes the display holds (a valid record
//                        delivered in March 2005 when not set)
//   serviceinfo.answer   text: "record" (answers as a display that keeps the
//                        record), "fe" or "type" (answers the read request
//                        with 0xFE and its type, or with its type only, as
//                        displays do that do not know the command), "none"
//                        (stays silent); when not set, the display's type and
//                        version decide between "record" and "none"
//   serviceinfo.writes   number, how many records the display has accepted
#ifndef KV_SIM_SERVICEINFORMATIONHANDLER_H
#define KV_SIM_SERVICEINFORMATIONHANDLER_H

#include "sim/SimHandler.h"

namespace KvSim {

class ServiceInformationHandler final : public SimHandler {
public:
    static constexpr std::uint8_t kWrite = 0x30;
    static constexpr std::uint8_t kRead = 0x31;
    static constexpr std::size_t kRecordSize = 20;

    const char* name() const override { return "serviceinfo"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override;
    std::vector<SimOption> options() const override;

    // The models that keep the record, by type and protocol version (the
    // model catalogue's column).
    static bool keepsRecord(std::uint8_t type, int version);
    static Bytes defaultRecord();
};

}  // namespace KvSim

#endif
