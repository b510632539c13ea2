/*
 * Joins parts in list order, copies characters one by one without a terminator, and leaves the hex
 * format to KvSim::hexText.
 */
#include "support/Bytes.h"

#include "sim/SimTrace.h"

namespace KvTest {

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes ascii(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::string hex(const Bytes& bytes)
{
    return KvSim::hexText(bytes);
}

}  // namespace KvTest
