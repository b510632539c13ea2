// A Quenby document as it lies on the computer's disk, read in pieces of any
// size: the index of its marks (0x01 '<' x '>') must be the one a plain scan
// of the whole document gives: eight bytes a mark in document order (0x0F,
// x, the position after the '>' little-endian, 0xFF 0xFF), no entry that
// would pass byte 127,990, then 0x17, blanks up to 128,000 bytes.
//
// Input: the size of the pieces the file hands out (0: as much as asked
// for), how often the rest is repeated to make the document (0xFF: 16 times,
// enough for a long input to fill the index), then the rest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "filetransfer/QuenbyFileTransferStrategy.h"
#include "platform/KvFile.h"
#include "FuzzCheck.h"

using namespace KvCom;

namespace {

using KvFuzz::check;

constexpr std::size_t kIndexSize = 128000;
constexpr std::size_t kEntriesEnd = 127990;

class MemoryDocument final : public KvFile {
public:
    MemoryDocument(std::vector<std::uint8_t> bytes, int piece) : bytes(std::move(bytes)), piece(piece) {}

    int writeBuffer(const std::uint8_t*, int) override { return 0; }
    int readBuffer(std::uint8_t* buffer, int length) override
    {
        check(length > 0);
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), bytes.size() - at);
        if (piece > 0)
            n = std::min<std::size_t>(n, static_cast<std::size_t>(piece));
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + n), buffer);
        at += n;
        return static_cast<int>(n);
    }
    int getLine(std::uint8_t*, int) override { return 0; }
    std::uint32_t getSize() override { return static_cast<std::uint32_t>(bytes.size()); }

private:
    std::vector<std::uint8_t> bytes;
    int piece;
    std::size_t at = 0;
};

void plainIndex(const std::vector<std::uint8_t>& d, std::vector<std::uint8_t>& index, std::size_t& used)
{
    index.assign(kIndexSize, 0x20);
    std::size_t write = 0;
    for (std::size_t i = 3; i < d.size(); ++i) {
        if (d[i] != 0x3E || d[i - 3] != 0x01 || d[i - 2] != 0x3C)
            continue;
        if (write + 8 > kEntriesEnd)
            break;
        const std::uint32_t after = static_cast<std::uint32_t>(i + 1);
        const std::uint8_t entry[8] = {0x0F,
                                       d[i - 1],
                                       static_cast<std::uint8_t>(after),
                                       static_cast<std::uint8_t>(after >> 8),
                                       static_cast<std::uint8_t>(after >> 16),
                                       static_cast<std::uint8_t>(after >> 24),
                                       0xFF,
                                       0xFF};
        std::copy(entry, entry + 8, index.begin() + static_cast<std::ptrdiff_t>(write));
        write += 8;
    }
    index[write] = 0x17;
    used = write + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int piece = data[0] == 0 ? 0 : 1 + (data[0] - 1) * 3;
    const std::size_t repeats = data[1] == 0xFF ? 16 : 1 + data[1] % 4;
    std::vector<std::uint8_t> document;
    for (std::size_t r = 0; r < repeats; ++r)
        document.insert(document.end(), data + 2, data + size);

    // Kept between inputs: the index is large, and a fresh one for every
    // input would cost more than the scan.
    static std::vector<std::uint8_t> want;
    static std::vector<std::uint8_t> index;
    std::size_t wantUsed = 0;
    plainIndex(document, want, wantUsed);

    MemoryDocument file(document, piece);
    index.assign(3, 0xEE);
    const std::size_t used = QuenbyFileTransferStrategy::buildMarkIndex(file, index);
    check(used == wantUsed);
    check(index == want);
    return 0;
}
