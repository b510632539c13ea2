/*
 * Gives a file opened for either reading or writing, with FileBackend doing the platform's work
 * and WinFileSupport building the exceptions. The constructor either obtains a valid handle or
 * throws, so the other methods need not test it. They check the erased flag first instead, because
 * erase closes the handle while the object lives on.
 */
#include "platform/KvFile.h"

#include "platform/FileBackend.h"
#include "platform/WinFileSupport.h"

namespace KvCom {

WinFile::WinFile(const char16_t* name, int fileMode)
    : handle(FileBackend::invalidHandle),
      mode(WinFileSupport::isWriteMode(fileMode) ? FileModeWrite : FileModeRead),
      fileName(WinFileSupport::nameWithoutQuotes(name)),
      erased(false)
{
    // An empty name, which a null or a bare pair of quotes also yields, never reaches the backend
    // and fails as an unopened file.
    handle = fileName.empty() ? FileBackend::invalidHandle : FileBackend::open(fileName, mode == FileModeWrite);
    if (handle == FileBackend::invalidHandle)
        throw WinFileSupport::openFailed(name, fileMode);
}

WinFile::~WinFile()
{
    if (!erased)
        FileBackend::close(handle);
}

int WinFile::writeBuffer(const std::uint8_t* data, int length)
{
    if (erased)
        throw WinFileSupport::erased("writeBuffer", fileName);
    if (mode == FileModeRead)
        throw WinFileSupport::writeToReadOnly(fileName);
    // The mode is tested before the length and the length before the pointer: a null with length 0
    // is accepted, but a file opened for reading throws even then.
    if (length <= 0)
        return 0;
    if (!data)
        throw WinFileSupport::writeFailed(fileName);
    int done = 0;
    // The backend may take less than asked: if 600 of 1000 bytes are written, the next round
    // passes the other 400. A result of 0 counts as failure, or the loop would not end.
    while (done < length) {
        long n = FileBackend::write(handle, data + done, static_cast<std::size_t>(length - done));
        if (n <= 0)
            throw WinFileSupport::writeFailed(fileName);
        done += static_cast<int>(n);
    }
    return done;
}

int WinFile::readBuffer(std::uint8_t* buffer, int length)
{
    if (erased)
        throw WinFileSupport::erased("readBuffer", fileName);
    if (mode == FileModeWrite)
        throw WinFileSupport::readFromWriteOnly(fileName);
    if (length <= 0)
        return 0;
    if (!buffer)
        throw WinFileSupport::readFailed("readBuffer", fileName);
    // Until length bytes are stored or the file ends.
    int done = 0;
    while (done < length) {
        long n = FileBackend::read(handle, buffer + done, static_cast<std::size_t>(length - done));
        if (n < 0)
            throw WinFileSupport::readFailed("readBuffer", fileName);
        // The end of the file is no error: with 30 bytes left, a request for 100 returns 30 and
        // the next one 0.
        if (n == 0)
            break;
        done += static_cast<int>(n);
    }
    return done;
}

int WinFile::getLine(std::uint8_t* buffer, int size)
{
    if (erased)
        throw WinFileSupport::erased("getLine", fileName);
    if (size <= 0)
        return 0;
    if (!buffer || mode == FileModeWrite)
        throw WinFileSupport::readFailed("getLine", fileName);
    int stored = 0;
    while (stored < size) {
        // Reading single bytes leaves the file position just after the line feed, where the next
        // call starts. "AB\nC" gives 3 bytes, then 1.
        long n = FileBackend::read(handle, buffer + stored, 1);
        if (n < 0)
            throw WinFileSupport::readFailed("getLine", fileName);
        if (n == 0)
            break;
        if (buffer[stored++] == '\n')
            break;
    }
    return stored;
}

std::uint32_t WinFile::getSize()
{
    if (erased)
        throw WinFileSupport::erased("getSize", fileName);
    std::uint64_t bytes = 0;
    // A size that does not fit 32 bits is refused rather than cut.
    if (!FileBackend::size(handle, bytes) || bytes > 0xFFFFFFFFull)
        throw WinFileSupport::sizeFailed(fileName);
    return static_cast<std::uint32_t>(bytes);
}

int WinFile::erase()
{
    if (erased)
        throw WinFileSupport::erased("erase", fileName);
    FileBackend::close(handle);
    // Set before the removal, so that even when that fails the destructor does not close the
    // handle a second time.
    erased = true;
    if (!FileBackend::remove(fileName))
        throw WinFileSupport::deleteFailed(fileName);
    return 1;
}

}  // namespace KvCom
