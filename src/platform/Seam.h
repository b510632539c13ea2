// Process-wide replaceable services (HID bus, COM ports, window system...).
// Production code asks for the installed instance and falls back to the
// platform's own; tests install fakes for a scope.
#ifndef KV_PLATFORM_SEAM_H
#define KV_PLATFORM_SEAM_H

#include <atomic>

namespace KvCom {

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
