#include "serviceinfo/TextFileReader.h"

#include <filesystem>
#include <ios>
#include <utility>

#include "platform/KvException.h"

namespace KvCom {

TextFileReader::TextFileReader(KvString filePath) : path(std::move(filePath)) {}

TextFileReader::~TextFileReader() = default;

void TextFileReader::open()
{
    // The C++ runtime opens files shared for reading and writing on Windows,
    // so the host may keep its dealer file open while we read it.
    try {
        file.reset();
        auto stream = std::make_unique<std::ifstream>();
        stream->open(std::filesystem::path(path), std::ios::in | std::ios::binary);
        if (!stream->is_open())
            throw TextFileOpenException();
        file = std::move(stream);
    } catch (const TextFileOpenException&) {
        throw;
    } catch (...) {
        // A path that does not convert to the platform's encoding cannot name a file.
        throw TextFileOpenException();
    }
}

void TextFileReader::close()
{
    std::unique_ptr<std::ifstream> closing = std::move(file);
    if (!closing)
        throw TextFileCloseException();
    // Reaching the end of the file leaves the stream failed; only the close counts.
    closing->clear();
    closing->close();
    if (closing->fail())
        throw TextFileCloseException();
}

std::optional<KvString> TextFileReader::firstLine()
{
    if (!file)
        throw TextFileReadException();
    file->clear();
    file->seekg(0, std::ios::beg);
    if (file->fail())
        throw TextFileReadException();
    return nextLine();
}

std::optional<KvString> TextFileReader::nextLine()
{
    if (!file)
        throw TextFileReadException();
    std::istream& in = *file;
    KvString line;
    line.reserve(128);
    try {
        while (line.size() < kPieceLength) {
            int c = in.get();
            if (c == std::char_traits<char>::eof())
                break;
            if (c == '\r' && in.peek() == '\n')
                c = in.get();
            line.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
            if (c == '\n')
                break;
        }
    } catch (...) {
        throw TextFileReadException();
    }
    if (in.bad())
        throw TextFileReadException();
    if (line.empty())
        return std::nullopt;
    last = line;
    return line;
}

}  // namespace KvCom
