// The one formatter for resource texts with %s and %d. Outside data (dealer
// fields, names from a display) is only ever an argument, never the format,
// so nothing it contains is interpreted.
#ifndef KV_UI_MESSAGEFORMAT_H
#define KV_UI_MESSAGEFORMAT_H

#include <initializer_list>

#include "platform/Text.h"

namespace KvCom {

class MessageArgument {
public:
    MessageArgument(KvStringView text) : value(text) {}
    MessageArgument(const KvString& text) : value(text) {}
    MessageArgument(const char16_t* text) : value(text ? text : u"") {}
    MessageArgument(int number) : value(toDecimal(number)) {}
    MessageArgument(long long number) : value(toDecimal(number)) {}

    const KvString& text() const { return value; }

private:
    KvString value;
};

// Replaces %s and %d by the arguments in order and %% by a single %. A
// specifier without an argument left gives nothing; any other % sequence
// stays as it stands. The result holds at most maxLength characters.
KvString formatMessage(KvStringView format, std::initializer_list<MessageArgument> arguments,
    std::size_t maxLength = static_cast<std::size_t>(-1));

}  // namespace KvCom

#endif
