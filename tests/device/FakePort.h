// The scripted port of the device tests; its trace shows each call.
#ifndef KV_TESTS_DEVICE_FAKEPORT_H
#define KV_TESTS_DEVICE_FAKEPORT_H

#include "support/Bytes.h"
#include "support/ScriptedLine.h"

namespace KvTest {

class FakePort : public ScriptedLine {
public:
    explicit FakePort(bool hid = false) : ScriptedLine("FakePort", hid) {}

    // Each write call as hex, purges as "P", reads as "R<n>": "P | FF | R1".
    std::string trace() const { return callTrace(); }
};

}  // namespace KvTest

#endif
