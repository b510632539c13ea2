#include <windows.h>

#include "ui/ResourceLoader.h"

// Process attach and detach; the host interface fills in what each does.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        KvCom::ResourceLoader::instance().setModule(instance);
    }
    return TRUE;
}
