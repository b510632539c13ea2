/*
 * Turns lines of text into dealers: first and next each fetch a line and hand it to parseFrom,
 * which reads on until one parses. The reader's open, close and read exceptions end here, so a
 * caller merely gets fewer dealers or none.
 */
#include "serviceinfo/DealerTextFile.h"

#include <utility>

#include "platform/KvException.h"
#include "serviceinfo/DealerLine.h"

namespace KvCom {

DealerTextFile::DealerTextFile(KvString path) : reader(std::move(path)) {}

void DealerTextFile::open()
{
    try {
        reader.open();
    } catch (const TextFileOpenException&) {
    }
}

void DealerTextFile::close()
{
    try {
        reader.close();
    } catch (const TextFileCloseException&) {
    }
}

std::unique_ptr<Dealer> DealerTextFile::first()
{
    try {
        return parseFrom(reader.firstLine());
    } catch (const TextFileReadException&) {
        return nullptr;
    }
}

std::unique_ptr<Dealer> DealerTextFile::next()
{
    try {
        return parseFrom(reader.nextLine());
    } catch (const TextFileReadException&) {
        return nullptr;
    }
}

std::unique_ptr<Dealer> DealerTextFile::parseFrom(std::optional<KvString> line)
{
    for (; line; line = reader.nextLine()) {
        KvStringView text(*line);
        // Otherwise the line feed would stay in the last column, where only blanks are trimmed.
        if (!text.empty() && text.back() == u'\n')
            text.remove_suffix(1);
        if (std::optional<Dealer> dealer = parseDealerLine(text))
            return std::make_unique<Dealer>(std::move(*dealer));
    }
    return nullptr;
}

}  // namespace KvCom
