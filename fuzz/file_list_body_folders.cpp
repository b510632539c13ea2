// A file list body of the newest firmware family, placed in a current folder
// taken from the input: only whole entries are appended, names stay within
// their buffers, and the input ends in success or the protocol failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "filetransfer/FileListBody.h"
#include "platform/KvException.h"
#include "FuzzCheck.h"

using namespace KvCom;

namespace {

using KvFuzz::check;

bool terminated(const char16_t* text)
{
    for (std::size_t i = 0; i < DeviceFileEntry::kNameSize; ++i)
        if (text[i] == 0)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // First byte: length of the current folder taken from the next bytes.
    std::size_t folderLength = data[0] % 32;
    if (folderLength > size - 1)
        folderLength = size - 1;
    KvString folder;
    for (std::size_t i = 0; i < folderLength; ++i)
        folder += static_cast<char16_t>(data[1 + i]);
    const std::size_t bodySize = size - 1 - folderLength;
    std::unique_ptr<std::uint8_t[]> body(new std::uint8_t[bodySize ? bodySize : 1]);
    for (std::size_t i = 0; i < bodySize; ++i)
        body[i] = data[1 + folderLength + i];

    FileListLayout layout;
    layout.sizeBytes = 8;
    layout.typed = true;
    layout.maxNameLength = 260;
    layout.folder = folder.c_str();
    DeviceFileList list;
    try {
        parseFileListBody(body.get(), bodySize, layout, list, u"Fuzz -- ");
    } catch (const ErrorInProtocolException&) {
    }
    check(list.size() <= bodySize / 18);
    for (DeviceFileEntry* e : list) {
        check(terminated(e->fullName) && terminated(e->folder) && terminated(e->fileName) && terminated(e->displayName));
        check(e->type >= 0 && e->type <= 255);
        const KvString full(e->fullName);
        const KvString file(e->fileName);
        check(full.size() >= file.size() && full.compare(full.size() - file.size(), file.size(), file) == 0);
        if (e->type == 2)
            check(e->displayName[0] == u'/');
        delete e;
    }
    return 0;
}
