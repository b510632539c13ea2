// A file list body of the older firmware as the display might send it: the
// parser must append only whole entries, keep every text terminated, and end
// with success or the library's protocol failure, never reading past the body.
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
    // An exact copy, so that the sanitizer sees any read past the body.
    std::unique_ptr<std::uint8_t[]> body(new std::uint8_t[size ? size : 1]);
    for (std::size_t i = 0; i < size; ++i)
        body[i] = data[i];
    FileListLayout layout;
    DeviceFileList list;
    try {
        parseFileListBody(body.get(), size, layout, list, u"Fuzz -- ");
    } catch (const ErrorInProtocolException&) {
    }
    // The smallest entry has an empty name: marker, length, type, date, size.
    check(list.size() <= size / 14);
    for (DeviceFileEntry* e : list) {
        check(terminated(e->fullName) && terminated(e->folder) && terminated(e->fileName) && terminated(e->displayName));
        check(e->type == 0);
        check(e->size <= 0xFFFFFFFFu);
        check(textLength(e->fullName) <= 64);
        delete e;
    }
    return 0;
}
