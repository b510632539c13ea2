/*
 * Turns the raw body of a file list into heap-allocated entries. parseFileListBody walks the bytes
 * record by record, checks that a record fits before reading its fields, and takes the differences
 * between display families from the layout. listedName decodes the name, bigEndian the size, and
 * splitFullName then derives the other name fields, so fullName and type must be set before it
 * runs.
 */
#include "filetransfer/FileListBody.h"

#include <memory>

#include "platform/KvException.h"
#include "platform/KvFile.h"

namespace KvCom {

namespace {

constexpr std::uint8_t kBeginOfEntry = 0x1C;
constexpr int kFolderType = 2;
constexpr std::size_t kDateTimeLength = 7;

std::uint64_t bigEndian(const std::uint8_t* bytes, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

KvString listedName(const std::uint8_t* bytes, std::size_t length, std::size_t maxLength)
{
    // The length comes from a single byte, so at most 255 characters plus the terminator fill this
    // buffer exactly.
    char ansi[256];
    for (std::size_t i = 0; i < length; ++i)
        ansi[i] = static_cast<char>(bytes[i]);
    ansi[length] = 0;
    char16_t wide[256];
    // A result of zero leaves no usable text, so the name becomes empty instead of reading an
    // unset buffer.
    if (ansiToWide(wide, ansi, 256) == 0)
        wide[0] = 0;
    KvString name(wide);
    if (name.size() > maxLength)
        name.resize(maxLength);
    return name;
}

}  // namespace

void splitFullName(DeviceFileEntry& entry)
{
    // "/docs/a.txt" gives folder "/docs" and fileName "a.txt"; "/a.txt" gives an empty folder,
    // just like "a.txt".
    KvStringView full(entry.fullName);
    std::size_t slash = full.rfind(u'/');
    KvStringView name = slash == KvStringView::npos ? full : full.substr(slash + 1);
    copyText(entry.folder, DeviceFileEntry::kNameSize, slash == KvStringView::npos ? KvStringView() : full.substr(0, slash));
    copyText(entry.fileName, DeviceFileEntry::kNameSize, name);
    KvString shown = entry.type == kFolderType ? u"/" + KvString(name) : KvString(name);
    copyText(entry.displayName, DeviceFileEntry::kNameSize, shown);
}

void parseFileListBody(const std::uint8_t* body, std::size_t size, const FileListLayout& layout,
                       DeviceFileList& list, KvStringView tag)
{
    std::size_t at = 0;
    while (at < size) {
        if (body[at] != kBeginOfEntry)
            throwTagged<ErrorInProtocolException>(tag, u"Error while parsing fileListBuffer. Missing BEGIN_OF_FILE.");
        // Marker, length, name, type, date and time, size: everything must lie inside the body.
        if (size - at < 2)
            throwTagged<ErrorInProtocolException>(tag, u"Error while parsing fileListBuffer. Entry cut short.");
        const std::size_t nameLength = body[at + 1];
        // The type byte counts even when the layout ignores it. A 5-byte name with a 4-byte size
        // makes 2 + 5 + 1 + 7 + 4 = 19 bytes.
        const std::size_t entryLength = 2 + nameLength + 1 + kDateTimeLength + layout.sizeBytes;
        if (size - at < entryLength)
            throwTagged<ErrorInProtocolException>(tag, u"Error while parsing fileListBuffer. Entry cut short.");

        const std::uint8_t* name = body + at + 2;
        const std::uint8_t* rest = name + nameLength;
        auto entry = std::make_unique<DeviceFileEntry>();
        entry->type = layout.typed ? rest[0] : 0;
        const std::uint8_t* date = rest + 1;
        entry->year = static_cast<int>((date[0] << 8) | date[1]);
        entry->month = date[2];
        entry->day = date[3];
        entry->hour = date[4];
        entry->minute = date[5];
        entry->second = date[6];
        entry->size = bigEndian(date + kDateTimeLength, layout.sizeBytes);

        KvString full;
        // Folder "/docs" and name "a" give "/docs/a". An empty folder still adds the slash, giving
        // "/a".
        if (layout.folder) {
            full = layout.folder;
            if (full.empty() || full.back() != u'/')
                full += u'/';
        }
        full += listedName(name, nameLength, layout.maxNameLength);
        copyText(entry->fullName, DeviceFileEntry::kNameSize, full);
        splitFullName(*entry);

        // The unique_ptr lets go only after push_back has succeeded, so an exception while the
        // list grows still frees the entry.
        list.push_back(entry.get());
        entry.release();
        at += entryLength;
    }
}

}  // namespace KvCom
