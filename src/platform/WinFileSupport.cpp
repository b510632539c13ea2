/*
 * Prepares file names for WinFile and builds its exceptions. Each builder returns its exception
 * for the caller to throw, and starts the message with the failing operation's name from tag.
 */
#include "platform/WinFileSupport.h"

#include "platform/KvFile.h"

namespace KvCom {
namespace WinFileSupport {

namespace {

// "getLine" gives "WinFile::getLine -- ". Most texts appended to it begin with a space of their
// own, so those messages show two.
KvString tag(const char* operation)
{
    return u"WinFile::" + fromAscii(operation) + u" -- ";
}

}  // namespace

// A closing quote is removed only if an opening one was: "a.bin" in quotes becomes a.bin, while a
// name with just a closing quote stays as it is. A null gives an empty text, and so does a pair of
// quotes with nothing between.
KvString nameWithoutQuotes(const char16_t* name)
{
    KvString copy(name ? name : u"");
    if (copy.size() < 2)
        return copy;
    if (copy.front() == u'"') {
        copy.erase(0, 1);
        if (!copy.empty() && copy.back() == u'"')
            copy.pop_back();
    }
    return copy;
}

bool isWriteMode(int mode)
{
    return mode == FileModeWrite;
}

CannotOpenFileException openFailed(const char16_t* nameAsPassed, int mode)
{
    // The raw name is used here, not the stored one, so it may be null and is then shown as empty.
    return CannotOpenFileException(tag("WinFile") + u"Cannot open file " + KvString(nameAsPassed ? nameAsPassed : u"") +
                                   (isWriteMode(mode) ? u" in write-Mode." : u" in read-Mode."));
}

FileNotFoundException erased(const char* operation, const KvString& fileName)
{
    return FileNotFoundException(tag(operation) + u" File " + fileName + u" was erased.");
}

CannotWriteToFileException writeToReadOnly(const KvString& fileName)
{
    return CannotWriteToFileException(tag("writeBuffer") + u" Can't write to file " + fileName +
                                      u". File is opened readonly.");
}

CannotWriteToFileException writeFailed(const KvString& fileName)
{
    return CannotWriteToFileException(tag("writeBuffer") + u" Can't write to file " + fileName +
                                      u". Error occured while writing.");
}

CannotReadFromFileException readFromWriteOnly(const KvString& fileName)
{
    // The operation is fixed as readBuffer; getLine reports a file opened for writing through
    // readFailed, under its own name.
    return CannotReadFromFileException(tag("readBuffer") + u" Can't read from file " + fileName +
                                       u". File is opened with writeonly-flag.");
}

CannotReadFromFileException readFailed(const char* operation, const KvString& fileName)
{
    return CannotReadFromFileException(tag(operation) + u" Can't read from file " + fileName +
                                       u". Error occured while reading.");
}

CannotReadFileSizeException sizeFailed(const KvString& fileName)
{
    return CannotReadFileSizeException(tag("getSize") + u" Can't detect size of file " + fileName + u".");
}

CannotDeleteFileException deleteFailed(const KvString& fileName)
{
    return CannotDeleteFileException(tag("erase") + u" Can't delete file " + fileName + u".");
}

}  // namespace WinFileSupport
}  // namespace KvCom
