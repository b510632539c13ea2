#include "serviceinfo/DealerLine.h"

namespace KvCom {

namespace {

constexpr char16_t kSeparator = u';';

// Only blanks are trimmed: dealers have used tabs to indent inside a column.
KvStringView trimBlanks(KvStringView text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.substr(begin, end - begin);
}

// Cuts the next column off the rest of the line. An empty column before a
// separator is a column; nothing at all left is not, which is how a line
// that stops short is told from one that ends in empty columns.
class ColumnReader {
public:
    explicit ColumnReader(KvStringView line) : rest(line) {}

    std::optional<KvStringView> next()
    {
        if (rest.empty())
            return std::nullopt;
        std::size_t at = rest.find(kSeparator);
        KvStringView column = rest.substr(0, at);
        rest = at == KvStringView::npos ? KvStringView() : rest.substr(at + 1);
        return trimBlanks(column);
    }

private:
    KvStringView rest;
};

}  // namespace

std::optional<std::int32_t> parseDealerNumber(KvStringView text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
        value = value * 10 + (text[i] - u'0');
        if (value > limit)
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::optional<Dealer> parseDealerLine(KvStringView line)
{
    ColumnReader columns(line);
    Dealer dealer;

    std::optional<KvStringView> column = columns.next();
    if (!column)
        return std::nullopt;
    std::optional<std::int32_t> id = parseDealerNumber(*column);
    if (!id)
        return std::nullopt;
    dealer.id = *id;

    column = columns.next();
    if (!column)
        return std::nullopt;
    if (column->empty()) {
        dealer.hasReference = false;
        dealer.referenceId = 0;
    } else {
        std::optional<std::int32_t> reference = parseDealerNumber(*column);
        if (!reference)
            return std::nullopt;
        dealer.hasReference = true;
        dealer.referenceId = *reference;
    }

    KvString* const texts[] = {&dealer.name, &dealer.name2, &dealer.street, &dealer.city,
                               &dealer.country, &dealer.phone, &dealer.email};
    for (KvString* text : texts) {
        column = columns.next();
        if (!column)
            return std::nullopt;
        text->assign(column->begin(), column->end());
    }

    column = columns.next();
    if (column)
        dealer.homepage.assign(column->begin(), column->end());
    else
        dealer.homepage.clear();
    return dealer;
}

}  // namespace KvCom
