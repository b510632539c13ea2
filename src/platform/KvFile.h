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

// Read: an existing file, shared with other readers. Write: created or
// truncated, not shared.
enum FileMode : int { FileModeRead = 0, FileModeWrite = 1 };

class WinFile : public KvFile {
public:
    // A name enclosed in double quotes names the file without them. Throws
    // CannotOpenFileException, whose message shows the name as passed.
    WinFile(const char16_t* name, int mode);
    WinFile(const WinFile&) = delete;
    WinFile& operator=(const WinFile&) = delete;

    int writeBuffer(const std::uint8_t* data, int length) override;
    int readBuffer(std::uint8_t* buffer, int length) override;
    int getLine(std::uint8_t* buffer, int size) override;
    std::uint32_t getSize() override;
    virtual ~WinFile();
    // Closes and deletes the file; every later operation throws
    // FileNotFoundException.
    virtual int erase();

    const KvString& getFileName() const { return fileName; }

private:
    // HANDLE on Windows, a file descriptor natively.
    std::intptr_t handle;
    int mode;
    KvString fileName;
    bool erased;
};

// True when a directory search for the path finds an entry (a file or a
// folder).
bool fileExists(const char16_t* path);

struct SystemTime;
// The file's last-write time in the computer's local time zone; false when an
// argument is null or the file cannot be opened for reading.
bool getLocalFileTime(const char16_t* path, SystemTime* time);

// ANSI code page <-> UTF-16. The result counts the characters (or bytes)
// written, terminator included; 0 on failure (a null argument, no capacity, a
// text too long), after which out holds an empty text when it has room. What
// has no exact equivalent becomes the default character "?". The native build
// uses Windows-1252 as its ANSI code page.
int ansiToWide(char16_t* out, const char* in, int capacity);
int wideToAnsi(char* out, const char16_t* in, int capacity);

}  // namespace KvCom

#endif
