// The file list a display sends: a body of entries collected from its data
// blocks, each entry a begin marker, the name, its type, the date and time
// field and the size. The two families differ only in the width of the size
// and in how names are placed in folders.
#ifndef KV_FILETRANSFER_FILELISTBODY_H
#define KV_FILETRANSFER_FILELISTBODY_H

#include <cstddef>
#include <cstdint>

#include "filetransfer/FileTransferStrategy.h"
#include "platform/Text.h"

namespace KvCom {

struct FileListLayout {
    // 4 on the older firmware, 8 on the newest family.
    std::size_t sizeBytes = 4;
    // The newest family keeps the entry type; the older ones list files only.
    bool typed = false;
    // The most characters a listed name keeps.
    std::size_t maxNameLength = 64;
    // Names are listed relative to this folder; null: names stand as listed.
    const char16_t* folder = nullptr;
};

// Appends one entry per record of the body. A record that does not begin with
// the marker or that runs past the end of the body throws
// ErrorInProtocolException (tag + text); the entries appended before it stay.
void parseFileListBody(const std::uint8_t* body, std::size_t size, const FileListLayout& layout,
                       DeviceFileList& list, KvStringView tag);

// Fills folder, fileName and displayName from fullName and type.
void splitFullName(DeviceFileEntry& entry);

}  // namespace KvCom

#endif
