// A whole dealer file as the host's disk holds it, bytes of any value, read
// through the library's own text file reader: the directory loaded from the
// file must be the one that the same lines give when they are split by hand
// (every byte one character, a carriage return before a line feed dropped,
// lines of more than 999 characters read in pieces, the line feed removed
// before the line is parsed, nothing from a Ctrl-Z on).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "serviceinfo/DealerDirectory.h"
#include "serviceinfo/DealerLine.h"
#include "serviceinfo/DealerTextFile.h"
#include "serviceinfo/TextFileReader.h"
#include "FuzzCheck.h"
#include "MemoryDealerSource.h"

using namespace KvCom;

namespace {

using KvFuzz::check;

using KvFuzz::MemoryDealerSource;

std::vector<KvString> linesByHand(const std::uint8_t* data, std::size_t size)
{
    std::vector<KvString> lines;
    KvString line;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t c = data[i];
        if (c == 0x1A)
            break;
        if (c == '\r' && i + 1 < size && data[i + 1] == '\n')
            c = data[++i];
        line.push_back(static_cast<char16_t>(c));
        if (c == '\n' || line.size() == TextFileReader::kPieceLength) {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

const std::string& scratchPath()
{
    static const std::string path = "/tmp/kv-fuzz-dealers-" + std::to_string(getpid()) + ".csv";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* out = std::fopen(scratchPath().c_str(), "wb");
    check(out != nullptr);
    check(std::fwrite(data, 1, size, out) == size);
    check(std::fclose(out) == 0);

    std::vector<Dealer> parsed;
    for (const KvString& line : linesByHand(data, size)) {
        KvStringView text(line);
        if (!text.empty() && text.back() == u'\n')
            text.remove_suffix(1);
        if (std::optional<Dealer> dealer = parseDealerLine(text))
            parsed.push_back(*dealer);
    }
    MemoryDealerSource byHand(parsed);
    DealerDirectory want;
    want.load(byHand);

    DealerTextFile file(fromAscii(scratchPath()));
    DealerDirectory got;
    got.load(file);

    check(got.size() == want.size());
    for (const Dealer& d : parsed) {
        check(got.lookup(d.id) == want.lookup(d.id));
        if (d.hasReference)
            check(got.lookup(d.referenceId) == want.lookup(d.referenceId));
    }
    std::remove(scratchPath().c_str());
    return 0;
}
