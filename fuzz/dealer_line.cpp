// One line of the dealer file, as bytes of the file: the parser must never
// fail on it, and a dealer it accepts must hold what the columns held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "serviceinfo/DealerLine.h"
#include "FuzzCheck.h"

using namespace KvCom;

namespace {

using KvFuzz::check;

void checkColumn(const KvString& text)
{
    check(text.find(u';') == KvString::npos);
    check(text.empty() || (text.front() != u' ' && text.back() != u' '));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KvString line;
    line.reserve(size);
    for (std::size_t i = 0; i < size; ++i)
        line.push_back(static_cast<char16_t>(data[i]));

    std::optional<Dealer> dealer = parseDealerLine(line);
    if (!dealer)
        return 0;

    // An accepted line has at least nine columns and starts with a number.
    std::size_t separators = 0;
    for (char16_t c : line)
        separators += c == u';';
    check(separators >= 8);
    KvStringView first = KvStringView(line).substr(0, line.find(u';'));
    while (!first.empty() && first.front() == u' ')
        first.remove_prefix(1);
    check(parseDealerNumber(first) == dealer->id);
    check(dealer->hasReference || dealer->referenceId == 0);
    for (const KvString* text : {&dealer->name, &dealer->name2, &dealer->street, &dealer->city,
                                 &dealer->country, &dealer->phone, &dealer->email, &dealer->homepage})
        checkColumn(*text);

    // The dealer written back as a line reads as the same dealer.
    KvString again = toDecimal(dealer->id) + u";" + (dealer->hasReference ? toDecimal(dealer->referenceId) : KvString());
    for (const KvString* text : {&dealer->name, &dealer->name2, &dealer->street, &dealer->city,
                                 &dealer->country, &dealer->phone, &dealer->email, &dealer->homepage})
        again += u";" + *text;
    std::optional<Dealer> reread = parseDealerLine(again);
    check(reread.has_value());
    check(*reread == *dealer);
    return 0;
}
