/*
 * Walks the format once from left to right and takes the next argument at each specifier; inserted
 * text goes straight to the output and is not scanned again.
 */
#include "ui/MessageFormat.h"

namespace KvCom {

KvString formatMessage(KvStringView format, std::initializer_list<MessageArgument> arguments, std::size_t maxLength)
{
    KvString out;
    const MessageArgument* next = arguments.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        char16_t c = format[i];
        if (c != u'%' || i + 1 == format.size()) {
            out.push_back(c);
            continue;
        }
        char16_t conversion = format[i + 1];
        if (conversion == u'%') {
            out.push_back(u'%');
            ++i;
        } else if (conversion == u's' || conversion == u'd') {
            if (next != arguments.end())
                out.append(next++->text());
            ++i;
        } else {
            out.push_back(c);
        }
        if (out.size() >= maxLength)
            break;
    }
    // Arguments are appended whole and can overshoot: with maxLength 10, 8 characters plus an
    // argument of 5 make 13, cut to 10.
    if (out.size() > maxLength)
        out.resize(maxLength);
    return out;
}

}  // namespace KvCom
