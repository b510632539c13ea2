#include <atomic>
#include <mutex>

#include "host/win32/HostServices.h"

namespace KvCom {

namespace {

// The dialog manager's window class, shared by dialogs and message boxes.
const wchar_t kDialogClass[] = L"#32770";

BOOL CALLBACK closeDialogWindow(HWND window, LPARAM)
{
    wchar_t name[16] = {};
    if (GetClassNameW(window, name, 16) && lstrcmpW(name, kDialogClass) == 0)
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

class DismissableMessages : public ReminderMessages {
public:
    explicit DismissableMessages(std::unique_ptr<ReminderMessages> m) : inner(std::move(m))
    {
        // Gives this thread its message queue now, so that a dismissal that
        // comes before the dialog's own loop starts is kept for that loop.
        MSG msg;
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    }

    void setDeviceType(std::uint8_t deviceType) override { inner->setDeviceType(deviceType); }
    void setDealer(const Dealer& dealer) override { inner->setDealer(dealer); }
    int showMaintenanceReminder(const MonthYear& date) override
    {
        return shown([&] { return inner->showMaintenanceReminder(date); });
    }
    int showAgeNotice(const MonthYear& date, bool monthKnown) override
    {
        return shown([&] { return inner->showAgeNotice(date, monthKnown); });
    }
    void showNoInformationNotice() override
    {
        shown([&] {
            inner->showNoInformationNotice();
            return 0;
        });
    }

    // May run while the library is being unloaded: it never waits long for
    // the lock, since the showing thread may itself wait for the loader.
    void dismiss() override
    {
        dismissed = true;
        std::unique_lock<SlimLock> hold(lock, std::defer_lock);
        for (int tries = 0; !hold.try_lock(); ++tries) {
            if (tries >= 100)
                return;
            Sleep(1);
        }
        if (showingThread)
            endModalLoop(showingThread);
        inner->dismiss();
    }

private:
    static void endModalLoop(DWORD thread)
    {
        // The close request ends the dialog through its window as its close
        // box would; the quit message ends a modal loop that has no window
        // yet or ignores the request. Both leave the thread running.
        EnumThreadWindows(thread, closeDialogWindow, 0);
        PostThreadMessageW(thread, WM_QUIT, 0, 0);
    }

    template <class Show>
    int shown(Show show)
    {
        {
            std::lock_guard<SlimLock> hold(lock);
            if (dismissed)
                return 0;
            showingThread = GetCurrentThreadId();
        }
        int result = show();
        bool ended;
        {
            std::lock_guard<SlimLock> hold(lock);
            showingThread = 0;
            ended = dismissed;
        }
        if (!ended)
            return result;
        // The quit message may still be queued, or have been passed on by the
        // dialog loop as the thread's quit state; neither may reach the
        // thread's later work.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        return 0;
    }

    std::unique_ptr<ReminderMessages> inner;
    SlimLock lock;
    std::atomic<bool> dismissed{false};
    DWORD showingThread = 0;
};

class DismissableUi : public ReminderUi {
public:
    explicit DismissableUi(std::shared_ptr<ReminderUi> i) : inner(std::move(i)) {}
    std::unique_ptr<ReminderMessages> create(std::uint16_t language) override
    {
        std::unique_ptr<ReminderMessages> m = inner ? inner->create(language) : nullptr;
        if (!m)
            return nullptr;
        return std::make_unique<DismissableMessages>(std::move(m));
    }

private:
    std::shared_ptr<ReminderUi> inner;
};

}  // namespace

std::shared_ptr<ReminderUi> dismissableUi(std::shared_ptr<ReminderUi> inner)
{
    return std::make_shared<DismissableUi>(std::move(inner));
}

}  // namespace KvCom
