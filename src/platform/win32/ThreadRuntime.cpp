// The C++ runtime linked into this module keeps a little state for every
// thread that uses its threads, locks or condition variables (a duplicate
// of the thread's handle and an event among it), and gives it back when the
// loader tells the module that the thread ends. The host's thread and the
// pool's threads outlive the module, which the host may load and free again
// and again: each would leave that state, handles included, behind with
// every load. Telling the runtime ourselves, once a thread is done with the
// module, gives it back; a later use of the runtime on the same thread
// simply starts afresh.
//
// The threads library also takes a TLS index of the process for that state
// the first time it is used, and never frees it. A process has 1088 of them:
// a host that loaded and freed the module a thousand times or so would have
// none left, and the library ends the process when it cannot get one.
#include <windows.h>

#include <pthread.h>

#include "platform/win32/WindowsRuntime.h"

// The first byte of this module's image as mapped, its DOS header. Declared
// as bytes of no known length: the headers and sections follow it, and a
// header-sized object would have the compiler take reads past it for faults.
extern "C" unsigned char __ImageBase[];

namespace KvCom {

void releaseThreadRuntime()
{
    const unsigned char* base = __ImageBase;
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
    if (dir.VirtualAddress == 0 || dir.Size == 0)
        return;
    auto tls = reinterpret_cast<const IMAGE_TLS_DIRECTORY*>(base + dir.VirtualAddress);
    // The callback list holds addresses, relocated with the image.
    auto callback = reinterpret_cast<const PIMAGE_TLS_CALLBACK*>(tls->AddressOfCallBacks);
    for (; callback && *callback; ++callback)
        (*callback)(reinterpret_cast<HMODULE>(__ImageBase), DLL_THREAD_DETACH, nullptr);
}

namespace {

// Every index a process can have: 64 in the thread's block, 1024 beyond.
constexpr DWORD kTlsIndexCount = 1088;

}  // namespace

DWORD threadRuntimeTlsIndex()
{
    // With no state of the runtime's on this thread, asking the library for
    // the thread's identity makes that state and stores it under the index,
    // which is then the only slot of this thread that turns from empty to
    // set. Other threads cannot set this thread's slots; freeing an index
    // elsewhere only empties them.
    releaseThreadRuntime();
    static void* before[kTlsIndexCount];
    for (DWORD i = 0; i < kTlsIndexCount; ++i)
        before[i] = TlsGetValue(i);
    pthread_self();
    DWORD found = TLS_OUT_OF_INDEXES;
    int changed = 0;
    for (DWORD i = 0; i < kTlsIndexCount; ++i) {
        if (!before[i] && TlsGetValue(i)) {
            found = i;
            ++changed;
        }
    }
    releaseThreadRuntime();
    return changed == 1 ? found : TLS_OUT_OF_INDEXES;
}

}  // namespace KvCom
