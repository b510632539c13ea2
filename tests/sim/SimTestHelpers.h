// Small helpers shared by the simulator's tests.
#ifndef KV_TESTS_SIM_SIMTESTHELPERS_H
#define KV_TESTS_SIM_SIMTESTHELPERS_H

#include <string>

#include "platform/KvException.h"
#include "sim/SimPort.h"

namespace KvSimTest {

using KvSim::Bytes;

inline void write(KvSim::SimPort& port, const Bytes& bytes)
{
    port.writeBuffer(bytes.data(), static_cast<unsigned>(bytes.size()));
}

// Reads up to n bytes with one readBuffer call; a COM port's throw becomes an empty result.
inline Bytes read(KvSim::SimPort& port, unsigned n)
{
    Bytes buffer(n);
    try {
        buffer.resize(port.readBuffer(buffer.data(), n));
    } catch (const KvCom::CannotReadFromPortException&) {
        buffer.clear();
    }
    return buffer;
}

inline std::string utf8(const char16_t* text)
{
    return KvCom::toUtf8(text);
}

}  // namespace KvSimTest

#endif
