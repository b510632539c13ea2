#include "ui/ServiceMessages.h"

#include <windows.h>

#include "platform/Clock.h"
#include "resources/ResourceIds.h"
#include "ui/ReminderText.h"
#include "ui/ResourceLoader.h"

namespace KvCom {

namespace {

const wchar_t kOldProcProperty[] = L"KvDealerBoxProc";
// Posted to itself by a dialog once it is up, to come to the front.
const UINT kComeForward = WM_APP + 1;
const wchar_t kDialogClass[] = L"#32770";

const wchar_t* wide(const KvString& s)
{
    return reinterpret_cast<const wchar_t*>(s.c_str());
}

// For as long as a dialog or message box is up, the calling thread shares
// the input state of the thread that owns the foreground window, so that the
// new window may come to the front instead of flashing in the task bar.
class InputAttachment {
public:
    InputAttachment() : self(GetCurrentThreadId())
    {
        HWND foreground = GetForegroundWindow();
        other = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
        attached = other != 0 && other != self && AttachThreadInput(self, other, TRUE);
    }
    ~InputAttachment()
    {
        if (attached)
            AttachThreadInput(self, other, FALSE);
    }
    InputAttachment(const InputAttachment&) = delete;
    InputAttachment& operator=(const InputAttachment&) = delete;

private:
    DWORD self;
    DWORD other = 0;
    bool attached = false;
};

bool heldDown(int key)
{
    return (GetKeyState(key) & 0x8000) != 0;
}

// Ctrl+A selects the whole dealer text; every message then goes on to the
// box's own procedure, that one included.
LRESULT CALLBACK dealerBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC own = reinterpret_cast<WNDPROC>(GetPropW(box, kOldProcProperty));
    if (message == WM_KEYDOWN && wParam == 'A' && heldDown(VK_CONTROL) && !heldDown(VK_MENU) && !heldDown(VK_SHIFT))
        SendMessageW(box, EM_SETSEL, 0, -1);
    if (message == WM_NCDESTROY && own) {
        SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
        RemovePropW(box, kOldProcProperty);
    }
    return own ? CallWindowProcW(own, box, message, wParam, lParam) : DefWindowProcW(box, message, wParam, lParam);
}

void subclassDealerBox(HWND box)
{
    if (!box)
        return;
    LONG_PTR own = GetWindowLongPtrW(box, GWLP_WNDPROC);
    SetPropW(box, kOldProcProperty, reinterpret_cast<HANDLE>(own));
    SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(dealerBoxProc));
}

// The reminder thread is a background thread of the host. Windows lets it
// take the foreground while its input is attached to that of the foreground
// window's thread (InputAttachment), and otherwise flashes the dialog in the
// task bar; either way the focus starts on OK, which Enter presses.
void comeForward(HWND dialog)
{
    if (GetForegroundWindow() != dialog) {
        SetForegroundWindow(dialog);
        SetActiveWindow(dialog);
        // Shown while no window was in front, the dialog became its thread's
        // active window with an inactive frame; Wine leaves that frame as it
        // is when the dialog then takes the foreground. The frame is drawn
        // again from the state the dialog is in.
        if (GetForegroundWindow() == dialog)
            SendMessageW(dialog, WM_NCACTIVATE, TRUE, 0);
    }
    HWND focus = GetFocus();
    if (focus != dialog && !IsChild(dialog, focus)) {
        HWND ok = GetDlgItem(dialog, IDOK);
        if (ok)
            SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(ok), TRUE);
    }
}

BOOL CALLBACK closeDialogWindow(HWND window, LPARAM)
{
    wchar_t cls[16] = {0};
    if (GetClassNameW(window, cls, 16) && lstrcmpiW(cls, kDialogClass) == 0)
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

// The message box of the notice is the system's own: this hook, while it is
// up, lets a dismissal that came before its window existed close it too.
thread_local std::atomic<bool>* hookedDismissal = nullptr;

LRESULT CALLBACK noticeHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && hookedDismissal && hookedDismissal->load())
        PostMessageW(reinterpret_cast<HWND>(wParam), WM_CLOSE, 0, 0);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

// What the dialog procedure needs: the object and which dialog it runs.
struct ServiceMessages::Showing {
    ServiceMessages* messages;
    unsigned templateId;

    static INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void initialise(HWND dialog);
};

void ServiceMessages::Showing::initialise(HWND dialog)
{
    if (templateId == IDD_MAINTENANCE_REMINDER) {
        if (messages->date)
            SetDlgItemTextW(dialog, IDC_MAINTENANCE_TEXT, wide(messages->maintenanceText()));
    } else if (messages->age > 0) {
        // Without an age the template's own sentence stays.
        SetDlgItemTextW(dialog, IDC_AGE_TEXT, wide(messages->ageText()));
    }
    SetDlgItemTextW(dialog, IDC_DEALER_TEXT, wide(messages->dealerBoxText()));
    subclassDealerBox(GetDlgItem(dialog, IDC_DEALER_TEXT));

    HWND list = GetDlgItem(dialog, IDC_REMIND_AGAIN);
    for (const RemindChoice& choice : kRemindChoices) {
        KvString text = messages->texts.loadString(choice.stringId, 100, messages->language);
        LRESULT index = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(text)));
        if (index >= 0)
            SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(index), choice.months);
    }
    SendMessageW(list, CB_SETCURSEL, kInitialRemindChoice, 0);
}

INT_PTR CALLBACK ServiceMessages::Showing::dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        Showing* showing = reinterpret_cast<Showing*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        showing->initialise(dialog);
        if (showing->messages->dismissed.load())
            EndDialog(dialog, 0);
        else
            PostMessageW(dialog, kComeForward, 0, 0);
        return TRUE;
    }
    case kComeForward:
        comeForward(dialog);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            HWND list = GetDlgItem(dialog, IDC_REMIND_AGAIN);
            LRESULT selected = SendMessageW(list, CB_GETCURSEL, 0, 0);
            LRESULT months = selected == CB_ERR ? 0 : SendMessageW(list, CB_GETITEMDATA, selected, 0);
            EndDialog(dialog, months == CB_ERR ? 0 : months);
            return TRUE;
        }
        if (LOWORD(wParam) == IDC_DEALER_TEXT && HIWORD(wParam) == EN_SETFOCUS) {
            // Coming into the box puts the caret at the start of the text
            // with nothing selected, so that reading starts at the name.
            SendMessageW(reinterpret_cast<HWND>(lParam), EM_SETSEL, 0, 0);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return TRUE;
    case WM_DESTROY:
        EndDialog(dialog, 0);
        return FALSE;
    default:
        return FALSE;
    }
}

ServiceMessages::ServiceMessages(std::uint16_t languageId, TextSource& textSource)
    : language(languageId), texts(textSource)
{
}

ServiceMessages::~ServiceMessages() = default;

void ServiceMessages::setDeviceType(std::uint8_t type)
{
    deviceType = type;
}

void ServiceMessages::setDealer(const Dealer& d)
{
    dealer = std::make_unique<Dealer>(d);
}

KvString ServiceMessages::maintenanceText()
{
    return date ? maintenanceSentence(texts, deviceType, *date, language) : KvString();
}

KvString ServiceMessages::ageText()
{
    return ageSentence(texts, deviceType, age, language);
}

KvString ServiceMessages::dealerBoxText()
{
    return dealer ? dealerText(texts, *dealer, language) : KvString();
}

int ServiceMessages::runDialog(unsigned templateId)
{
    ResourceLoader& loader = ResourceLoader::instance();
    const void* dialogTemplate = loader.loadDialogTemplate(templateId, language);
    if (!dialogTemplate || dismissed.load())
        return 0;
    Showing showing{this, templateId};
    INT_PTR result = DialogBoxIndirectParamW(static_cast<HINSTANCE>(loader.getModule()),
        static_cast<LPCDLGTEMPLATEW>(dialogTemplate), nullptr, Showing::dialogProc,
        reinterpret_cast<LPARAM>(&showing));
    if (result < 0 || dismissed.load())
        return 0;
    return static_cast<int>(result);
}

int ServiceMessages::showMaintenanceReminder(const MonthYear& when)
{
    date = when.clone();
    showingThread.store(GetCurrentThreadId());
    int result;
    {
        InputAttachment input;
        result = runDialog(IDD_MAINTENANCE_REMINDER);
    }
    showingThread.store(0);
    return result;
}

int ServiceMessages::showAgeNotice(const MonthYear& delivery, bool monthKnown)
{
    showingThread.store(GetCurrentThreadId());
    int result;
    {
        InputAttachment input;
        SystemTime now = clock().localTime();
        age = ageInYears(delivery, monthKnown, MonthYear(now.month, now.year));
        result = runDialog(IDD_AGE_NOTICE);
    }
    showingThread.store(0);
    return result;
}

void ServiceMessages::showNoInformationNotice()
{
    showingThread.store(GetCurrentThreadId());
    {
        InputAttachment input;
        KvString text = texts.loadString(IDS_NO_INFORMATION, kNoticeTextCapacity, language);
        KvString caption = texts.loadString(IDS_CAPTION, kNoticeCaptionCapacity, language);
        UINT style = MB_OK | MB_ICONEXCLAMATION;
        if (readsRightToLeft(language))
            style |= MB_RTLREADING;
        if (!dismissed.load()) {
            hookedDismissal = &dismissed;
            HHOOK hook = SetWindowsHookExW(WH_CBT, noticeHook, nullptr, GetCurrentThreadId());
            MessageBoxW(nullptr, wide(text), wide(caption), style);
            if (hook)
                UnhookWindowsHookEx(hook);
            hookedDismissal = nullptr;
        }
    }
    showingThread.store(0);
}

void ServiceMessages::dismiss()
{
    dismissed.store(true);
    if (DWORD thread = showingThread.load())
        EnumThreadWindows(thread, closeDialogWindow, 0);
}

}  // namespace KvCom
