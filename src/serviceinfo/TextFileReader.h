// Reads an 8-bit text file line by line as UTF-16: every byte is the
// character of the same code (ISO 8859-1). A carriage return before a line
// feed is dropped, so both line-end conventions give lines ending in a line
// feed. Lines longer than the piece size come in several pieces. As in a
// file read in text mode by the Windows C runtime, a Ctrl-Z byte ends the
// text: old tools wrote one after the last line.
#ifndef KV_SERVICEINFO_TEXTFILEREADER_H
#define KV_SERVICEINFO_TEXTFILEREADER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/Text.h"

namespace KvCom {

class TextFileReader {
public:
    static constexpr std::size_t kPieceLength = 999;
    static constexpr int kEndOfText = 0x1A;

    explicit TextFileReader(KvString path);
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;
    virtual ~TextFileReader();

    // Opens for reading; others may go on reading and writing the file.
    // Throws TextFileOpenException.
    void open();
    // Throws TextFileCloseException when no file is open; forgets it either way.
    void close();
    // The first line, or none for an empty file. Throws TextFileReadException,
    // also when no file is open.
    std::optional<KvString> firstLine();
    // The next line including its line feed, at most kPieceLength characters;
    // none at the end. Throws TextFileReadException.
    std::optional<KvString> nextLine();

    const KvString& lastLine() const { return last; }

private:
    // The next byte (and past it), or -1 at the end of the file. Throw
    // TextFileReadException when the file cannot be read.
    int get();
    int peek();
    bool fill();

    KvString path;
    std::intptr_t handle;
    std::array<std::uint8_t, 4096> buffer{};
    std::size_t position = 0;
    std::size_t filled = 0;
    // Once the end of the file or a Ctrl-Z is reached, only firstLine()
    // reads again.
    bool atEnd = false;
    KvString last;
};

}  // namespace KvCom

#endif
