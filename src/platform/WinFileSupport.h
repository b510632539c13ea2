// What both file backends share: the stored form of a file name and the
// failures with their messages, so that a message reads the same whichever
// platform the library runs on.
#ifndef KV_PLATFORM_WINFILESUPPORT_H
#define KV_PLATFORM_WINFILESUPPORT_H

#include "platform/KvException.h"
#include "platform/Text.h"

namespace KvCom {
namespace WinFileSupport {

// Callers hand over names quoted as on a command line; the quotes are not part
// of the file's name.
KvString nameWithoutQuotes(const char16_t* name);

// Only FileModeWrite creates or truncates; any other value opens for reading.
bool isWriteMode(int mode);

// The name as the caller passed it, quotes included.
CannotOpenFileException openFailed(const char16_t* nameAsPassed, int mode);

// operation: the member that failed ("writeBuffer", "readBuffer", ...).
FileNotFoundException erased(const char* operation, const KvString& fileName);
CannotWriteToFileException writeToReadOnly(const KvString& fileName);
CannotWriteToFileException writeFailed(const KvString& fileName);
CannotReadFromFileException readFromWriteOnly(const KvString& fileName);
CannotReadFromFileException readFailed(const char* operation, const KvString& fileName);
CannotReadFileSizeException sizeFailed(const KvString& fileName);
CannotDeleteFileException deleteFailed(const KvString& fileName);

}  // namespace WinFileSupport
}  // namespace KvCom

#endif
