#include "filetransfer/FileTransferStrategy.h"

#include "protocol/NotSupported.h"

namespace KvCom {

const char16_t kMoreThanExpectedText[] = u"The display sent more than the expected size of the file.";

// Virtual, so a derived strategy can change how a refusal is reported. An override has to throw as
// well, because the slot is declared as never returning.
void FileTransferStrategy::notSupported(KvStringView tag) const
{
    throwNotSupported(tag);
}

FileTransferStrategy::~FileTransferStrategy() = default;

void NoFileTransferStrategy::receiveFile(SerialPort&, TransferDevice*, const char16_t*, const char16_t*, int, int,
                                         FileTransferSink*)
{
    notSupported(u"NoFileTransferStrategy::receiveFile -- ");
}

void NoFileTransferStrategy::sendFile(SerialPort&, TransferDevice*, const char16_t*, const char16_t*, std::uint64_t,
                                      FileTransferSink*)
{
    notSupported(u"NoFileTransferStrategy::sendFile -- ");
}

void NoFileTransferStrategy::makeDirectory(SerialPort&, const char16_t*)
{
    notSupported(u"NoFileTransferStrategy::makeDirectory -- ");
}

void NoFileTransferStrategy::changeDirectory(SerialPort&, const char16_t*)
{
    notSupported(u"NoFileTransferStrategy::changeDirectory -- ");
}

void NoFileTransferStrategy::makePath(SerialPort&, const char16_t*)
{
    notSupported(u"NoFileTransferStrategy::makePath -- ");
}

int NoFileTransferStrategy::sendFileList(SerialPort&, DeviceFileList&)
{
    notSupported(u"NoFileTransferStrategy::sendFileList -- ");
    return 0;  // the slot may be overridden, so the compiler cannot see that it throws
}

// Both output values keep what the caller put in them, since the refusal comes first.
void NoFileTransferStrategy::sendDiskSpace(SerialPort&, std::uint64_t&, std::uint64_t&)
{
    notSupported(u"NoFileTransferStrategy::sendDiskSpace -- ");
}

void NoFileTransferStrategy::deleteFile(SerialPort&, const char16_t*)
{
    notSupported(u"NoFileTransferStrategy::deleteFile -- ");
}

void NoFileTransferStrategy::renameFile(SerialPort&, const char16_t*, const char16_t*)
{
    notSupported(u"NoFileTransferStrategy::renameFile -- ");
}

}  // namespace KvCom
