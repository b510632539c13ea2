// The C++ runtime linked into this module keeps a little state for every
// thread that uses its threads, locks or condition variables (a duplicate
// of the thread's handle and an event among it), and gives it back when the
// loader tells the module that the thread ends. The host's thread and the
// pool's threads outlive the module, which the host may load and free again
// and again: each would leave that state, handles included, behind with
// every load. Telling the runtime ourselves, once a thread is done with the
// module, gives it back; a later use of the runtime on the same thread
// simply starts afresh.
#include <windows.h>

#include "host/win32/HostServices.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace KvCom {

void releaseThreadRuntime()
{
    auto base = reinterpret_cast<const unsigned char*>(&__ImageBase);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + __ImageBase.e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
    if (dir.VirtualAddress == 0 || dir.Size == 0)
        return;
    auto tls = reinterpret_cast<const IMAGE_TLS_DIRECTORY*>(base + dir.VirtualAddress);
    // The callback list holds addresses, relocated with the image.
    auto callback = reinterpret_cast<const PIMAGE_TLS_CALLBACK*>(tls->AddressOfCallBacks);
    for (; callback && *callback; ++callback)
        (*callback)(reinterpret_cast<HMODULE>(&__ImageBase), DLL_THREAD_DETACH, nullptr);
}

}  // namespace KvCom
