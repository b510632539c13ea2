// The DLL's choice of the real part behind each seam of the host interface.
#ifndef KV_HOST_WIN32_HOSTSERVICES_H
#define KV_HOST_WIN32_HOSTSERVICES_H

#include <windows.h>

#include <memory>

#include "host/HostSeams.h"
#include "platform/win32/WindowsRuntime.h"

namespace KvCom {

// Called once at process attach with the library's own module. The DLL's
// composition root: the twin test DLL links one of its own in its place.
HostServices makeHostServices(HMODULE module);

// Wraps the reminder UI so that a dialog or message box shown on a reminder
// thread can be ended from another thread through its window, without
// ending the thread: the thread then returns normally and stores nothing.
std::shared_ptr<ReminderUi> dismissableUi(std::shared_ptr<ReminderUi> inner);

// For an unload that finds reminder threads still inside the library: each
// running one is given a reference to the module, released by the thread pool
// once the thread's code has returned, so that the code stays mapped under
// it. Returns the number of such threads.
int keepModuleForRunningWork(HMODULE module);

// Called by each thread that gives back a reference to the module taken by
// keepModuleForRunningWork, as the last thing it does in the module; no code
// of the module's runtime may run on that thread after it.
void setKeptModuleRelease(void (*lastThing)());
// For that call, with the loader held: true for the last reference given back
// of all that were taken.
bool lastKeptModuleRelease();
// With the loader held: some of those references are still to be given back.
bool keptModuleReleasePending();

}  // namespace KvCom

#endif
