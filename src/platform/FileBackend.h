// The few calls WinFile needs from the operating system; each build provides
// them (Windows handles, POSIX descriptors). Everything a caller can observe,
// the checks, the messages and the loops, lives once in WinFile.cpp.
#ifndef KV_PLATFORM_FILEBACKEND_H
#define KV_PLATFORM_FILEBACKEND_H

#include <cstddef>
#include <cstdint>

#include "platform/Text.h"

namespace KvCom {
namespace FileBackend {

// INVALID_HANDLE_VALUE on Windows, -1 natively: the same number.
constexpr std::intptr_t invalidHandle = -1;

// Write: created or truncated, not shared. Read: an existing file, shared
// with other readers. A folder is refused like a missing file.
std::intptr_t open(const KvString& name, bool write);
// Read: an existing file that others may go on reading and writing (a text
// file the host keeps open). A folder is refused like a missing file.
std::intptr_t openShared(const KvString& name);
// Back to the first byte; false on failure.
bool rewind(std::intptr_t handle);
void close(std::intptr_t handle);
// Bytes moved by one call (0 at the end of the file for read), -1 on failure.
long write(std::intptr_t handle, const std::uint8_t* data, std::size_t length);
long read(std::intptr_t handle, std::uint8_t* buffer, std::size_t length);
bool size(std::intptr_t handle, std::uint64_t& bytes);
bool remove(const KvString& name);

}  // namespace FileBackend
}  // namespace KvCom

#endif
