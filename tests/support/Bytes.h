// Byte sequences in tests: built from parts or text, shown as hex.
#ifndef KV_TESTS_SUPPORT_BYTES_H
#define KV_TESTS_SUPPORT_BYTES_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace KvTest {

using Bytes = std::vector<std::uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts);
Bytes ascii(const std::string& text);
// "79 36 01 31 16" style.
std::string hex(const Bytes& bytes);

}  // namespace KvTest

#endif
