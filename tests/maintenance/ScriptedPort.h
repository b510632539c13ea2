// The scripted port of the maintenance tests; its trace shows the bytes
// written and the purges.
#ifndef KV_TESTS_MAINTENANCE_SCRIPTEDPORT_H
#define KV_TESTS_MAINTENANCE_SCRIPTEDPORT_H

#include "support/Bytes.h"
#include "support/ScriptedLine.h"

namespace KvTest {

class ScriptedPort : public ScriptedLine {
public:
    ScriptedPort() : ScriptedLine("ScriptedPort", false) {}
    // Reads that find nothing return 0 bytes (or the byte 0), as a HID port's do.
    void useHidSemantics() { setHidLike(true); }
    // The maintenance strategies never ask; the line speed of either kind is free.
    bool supportsBaudRateChange() override { return true; }

    // The written bytes with "P" for each purge, as hex: "P 03 04 00 ...".
    std::string trace() const { return byteTrace(); }
};

}  // namespace KvTest

#endif
