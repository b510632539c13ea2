// Seams: where a part of the library can be replaced, and how.
//
// A seam is an interface (HidBus, ComPortSystem, Clock, ...). Its platform
// part, the one a shipped build uses, is chosen at link time: one function
// platformX() for each interface, defined once in that build's own file under
// win32/ or portable/ (a part that is the same on every build, such as the
// port factory, is defined beside the interface). That choice is a backend,
// not a test seam: nothing else selects it.
//
// A process-wide seam, one that code reaches without being handed it, is
// declared next to its interface, always the same three lines:
//
//     HidBus& platformHidBus();
//     using ScopedHidBus = InstalledSeam<HidBus>;
//     inline HidBus& hidBus() { return ScopedHidBus::current(platformHidBus()); }
//
// Code calls the accessor (hidBus(), clock(), portFactory()...), which gives
// the part in force: the one installed last, else the platform's. A test,
// bench or tool replaces a part for a scope by installing another:
//
//     FakeHidBus bus;
//     KvCom::ScopedHidBus installed(bus);
//
// and the previous part is back when the scope ends. Scopes nest (and end in
// the reverse order); every thread sees the part installed.
//
// Objects assembled from parts (the host's controllers and their reminder
// threads) are handed their parts instead, in the HostServices bundle
// (host/HostSeams.h). A composition root builds it: makeHostServices in
// host/win32/HostServices.cpp for the DLL, a makeHostServices of its own that
// the twin test DLL (tests/hostdll/win32/fakedll/) links in its place, and
// each test's or bench's own. Platform parts in the bundle are got the same
// way, from platformX() (platformThreadStarter()).
//
// Calls that differ per platform but that no test replaces (files, locks,
// code pages, the module's thread runtime) are plain functions declared once
// and defined once per build; they are backends too, without a seam.
#ifndef KV_PLATFORM_SEAM_H
#define KV_PLATFORM_SEAM_H

#include <atomic>

namespace KvCom {

// Installs a replacement for a process-wide part for the lifetime of the
// object; see above for the declaration each seam makes of it.
template <class Interface>
class InstalledSeam {
public:
    explicit InstalledSeam(Interface& replacement) : previous(slot().exchange(&replacement)) {}
    ~InstalledSeam() { slot().store(previous, std::memory_order_release); }
    InstalledSeam(const InstalledSeam&) = delete;
    InstalledSeam& operator=(const InstalledSeam&) = delete;

    // The installed instance, or the platform's own.
    static Interface& current(Interface& platformDefault)
    {
        Interface* installed = slot().load(std::memory_order_acquire);
        return installed ? *installed : platformDefault;
    }

private:
    static std::atomic<Interface*>& slot()
    {
        static std::atomic<Interface*> installed{nullptr};
        return installed;
    }
    Interface* previous;
};

}  // namespace KvCom

#endif
