// Binary files as the device library uses them: firmware images, files sent to
// and received from a display. WinFile is the one implementation; the native
// build provides the same class over POSIX files with the same messages.
#ifndef KV_PLATFORM_KVFILE_H
#define KV_PLATFORM_KVFILE_H

#include <cstdint>

#include "platform/Text.h"

namespace KvCom {

class KvFile {
public:
    virtual int writeBuffer(const std::uint8_t* data, int length) = 0;
    virtual int readBuffer(std::uint8_t* buffer, int length) = 0;
    // Reads up to and including a line feed, to the end of the file, or until
    // size bytes are stored; adds no terminator.
    virtual int getLine(std::uint8_t* buffer, int size) = 0;
    virtual std::uint32_t getSize() = 0;

protected:
    ~KvFile() = default;
};

enum FileMode : int { FileModeRead = 0, FileModeWrite = 1 };

class WinFile : public KvFile {
public:
    // Throws CannotOpenFileException.
    WinFile(const char16_t* name, int mode);
    WinFile(const WinFile&) = delete;
    WinFile& operator=(const WinFile&) = delete;

    int writeBuffer(const std::uint8_t* data, int length) override;
    int readBuffer(std::uint8_t* buffer, int length) override;
    int getLine(std::uint8_t* buffer, int size) override;
    std::uint32_t getSize() override;
    virtual ~WinFile();
    // Closes and deletes the file; every later operation fails.
    virtual int erase();

    const KvString& getFileName() const { return fileName; }

private:
    // HANDLE on Windows, a file descriptor natively.
    std::intptr_t handle;
    int mode;
    KvString fileName;
    bool erased;
};

// True when a directory search for the path finds an entry.
bool fileExists(const char16_t* path);

struct SystemTime;
// The file's last-write time in the computer's local time zone.
bool getLocalFileTime(const char16_t* path, SystemTime* time);

// ANSI code page <-> UTF-16, terminator included; results count characters
// (or bytes) written, 0 on failure.
int ansiToWide(char16_t* out, const char* in, int capacity);
int wideToAnsi(char* out, const char16_t* in, int capacity);

}  // namespace KvCom

#endif
