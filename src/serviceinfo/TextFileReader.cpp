/*
 * Turns the bytes of a file into lines in three layers: fill() loads a block, peek() and get()
 * hand out single bytes of it, and nextLine() joins them into text. The layers share position,
 * filled and atEnd; position == filled means the block is used up. open() must come before
 * reading.
 */
#include "serviceinfo/TextFileReader.h"

#include <utility>

#include "platform/FileBackend.h"
#include "platform/KvException.h"

namespace KvCom {

TextFileReader::TextFileReader(KvString filePath)
    : path(std::move(filePath)), handle(FileBackend::invalidHandle)
{
}

TextFileReader::~TextFileReader()
{
    if (handle != FileBackend::invalidHandle)
        FileBackend::close(handle);
}

void TextFileReader::open()
{
    // Opened shared for reading and writing, so the host may keep its dealer
    // file open while we read it.
    if (handle != FileBackend::invalidHandle) {
        FileBackend::close(handle);
        handle = FileBackend::invalidHandle;
    }
    std::intptr_t opened = FileBackend::openShared(path);
    if (opened == FileBackend::invalidHandle)
        throw TextFileOpenException();
    // Stored only after a successful open, so after a failed open() the reader has no file and
    // reading throws.
    handle = opened;
    position = filled = 0;
    atEnd = false;
}

void TextFileReader::close()
{
    if (handle == FileBackend::invalidHandle)
        throw TextFileCloseException();
    std::intptr_t closing = handle;
    // Forgotten before the close, so the destructor cannot close the same handle again.
    handle = FileBackend::invalidHandle;
    FileBackend::close(closing);
}

std::optional<KvString> TextFileReader::firstLine()
{
    if (handle == FileBackend::invalidHandle || !FileBackend::rewind(handle))
        throw TextFileReadException();
    position = filled = 0;
    atEnd = false;
    return nextLine();
}

bool TextFileReader::fill()
{
    if (atEnd)
        return false;
    long got = FileBackend::read(handle, buffer.data(), buffer.size());
    if (got < 0)
        throw TextFileReadException();
    if (got == 0) {
        atEnd = true;
        return false;
    }
    position = 0;
    filled = static_cast<std::size_t>(got);
    return true;
}

int TextFileReader::peek()
{
    if (position == filled && !fill())
        return -1;
    if (buffer[position] == kEndOfText) {
        // Nothing after it belongs to the text; only firstLine() reads again.
        atEnd = true;
        // Drops the rest of the block, so the next peek() goes to fill(), which atEnd then stops.
        position = filled = 0;
        return -1;
    }
    return buffer[position];
}

int TextFileReader::get()
{
    int c = peek();
    if (c >= 0)
        ++position;
    return c;
}

std::optional<KvString> TextFileReader::nextLine()
{
    if (handle == FileBackend::invalidHandle)
        throw TextFileReadException();
    KvString line;
    line.reserve(128);
    // A line of 999 characters plus line feed comes in two pieces, the second holding only the
    // line feed.
    while (line.size() < kPieceLength) {
        int c = get();
        if (c < 0)
            break;
        // This peek may refill the buffer, which is harmless because c is already a copy. A lone
        // carriage return stays in the line.
        if (c == '\r' && peek() == '\n')
            c = get();
        line.push_back(static_cast<char16_t>(c));
        if (c == '\n')
            break;
    }
    if (line.empty())
        return std::nullopt;
    // Not reached at the end of the text, so lastLine() still gives the final line then.
    last = line;
    return line;
}

}  // namespace KvCom
