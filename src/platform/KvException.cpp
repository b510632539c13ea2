/*
 * Keeps a failure's text in a fixed array inside the object, so storing and copying it allocates
 * nothing. The text constructors run the default one first and then setMessage, which cuts the
 * text at 512 characters and terminates it.
 */
#include "platform/KvException.h"

#include <typeinfo>

namespace KvCom {

KvException::KvException() noexcept
{
    message[0] = 0;
    message[kMaxMessageLength] = 0;
}

KvException::KvException(KvStringView text) noexcept : KvException()
{
    setMessage(text);
}

KvException::KvException(const char16_t* text) noexcept : KvException()
{
    // Picks the pointer overload of setMessage, which turns a null text into an empty message.
    setMessage(text);
}

KvException::KvException(const KvException& other) noexcept
{
    for (unsigned i = 0; i <= kMaxMessageLength; ++i)
        message[i] = other.message[i];
}

KvException& KvException::operator=(const KvException& other) noexcept
{
    for (unsigned i = 0; i <= kMaxMessageLength; ++i)
        message[i] = other.message[i];
    return *this;
}

KvException::~KvException() = default;

void KvException::setMessage(KvStringView text) noexcept
{
    // The array is zeroed before the copy, so text must not view this object's own message.
    for (unsigned i = 0; i <= kMaxMessageLength; ++i)
        message[i] = 0;
    std::size_t n = text.size() < kMaxMessageLength ? text.size() : kMaxMessageLength;
    for (std::size_t i = 0; i < n; ++i)
        message[i] = text[i];
    message[kMaxMessageLength] = 0;
}

const char16_t* KvException::getMessage() const noexcept
{
    return message;
}

void KvException::getTypeName(char16_t* buffer, unsigned size) const noexcept
{
    if (!buffer || size == 0)
        return;
    // Every class reports the same name: the compiler's name of a pointer to
    // the root class. The name is plain ASCII, so widening is the conversion.
    const char* name = typeid(KvException*).name();
    char16_t wide[kMaxMessageLength + 1];
    unsigned length = 0;
    while (name[length] && length < kMaxMessageLength) {
        wide[length] = static_cast<unsigned char>(name[length]);
        ++length;
    }
    wide[length] = 0;
    // The name is given whole or not at all: 10 characters need a size of 11, and a size of 10
    // gives an empty string.
    if (length < size) {
        for (unsigned i = 0; i <= length; ++i)
            buffer[i] = wide[i];
    } else {
        buffer[0] = 0;
    }
}

}  // namespace KvCom
