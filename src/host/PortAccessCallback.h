// The host's port-access function and its wrapper. The host owns the port:
// before the library opens it the host is asked to let it go (flag 1), and
// afterwards it is told that it may take it back (flag 0).
#ifndef KV_HOST_PORTACCESSCALLBACK_H
#define KV_HOST_PORTACCESSCALLBACK_H

#include <cstdint>

#include "platform/Text.h"

#if defined(_WIN32) && defined(__i386__)
#define KV_STDCALL __attribute__((stdcall))
#else
#define KV_STDCALL
#endif

namespace KvCom {

using PortAccessFunction = std::int32_t(KV_STDCALL*)(const char16_t* portName, std::int32_t flag,
                                                      std::uint32_t userData);

class PortAccessCallback {
public:
    PortAccessCallback(PortAccessFunction function, std::uint32_t userData);
    virtual ~PortAccessCallback();
    // True when the host answered 1. Nobody acts on the answer: the library
    // goes on with its work whatever the host says.
    virtual bool acquirePort(const KvString& portName);
    virtual bool releasePort(const KvString& portName);

private:
    bool call(const KvString& portName, std::int32_t flag);

    PortAccessFunction function;
    std::uint32_t userData;
};

}  // namespace KvCom

#endif
