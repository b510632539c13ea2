// The reminder dialogs of the built library, driven as a user would: the
// library's own templates and strings, shown by the reminder code on a
// thread of its own, read and operated from the test's thread through the
// window system and the keyboard.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "resources/ResourceIds.h"
#include "support/win32/ProgramFolder.h"
#include "support/FakeClock.h"
#include "ui/ResourceLoader.h"
#include "ui/ServiceMessages.h"

namespace {

using namespace KvCom;

// Loads the library on the first call and keeps it loaded until the program ends. A failed load is
// kept as well: later calls return the same null without trying again, and SetUp reports it for
// each test.
HMODULE library()
{
    static HMODULE module = LoadLibraryW(KvTest::besideTestProgram(L"..\\ServiceBytes.dll").c_str());
    return module;
}

std::u16string windowText(HWND window)
{
    // Zeroed, so a window that is gone or was never found gives an empty string. Texts of up to
    // 4095 characters fit.
    wchar_t buffer[4096] = {0};
    // WM_GETTEXT asks the control itself, also across threads.
    SendMessageW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer));
    // wchar_t has 16 bits on Windows, the same as char16_t, so the buffer can be read as either.
    return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

// A control that doesn't exist also gives an empty text. Where the difference matters, ask
// GetDlgItem itself.
std::u16string controlText(HWND dialog, int id)
{
    return windowText(GetDlgItem(dialog, id));
}

// Called for each top-level window of the thread. Puts the first visible one of the dialog class
// through the pointer in param and leaves the pointer alone if there is none.
BOOL CALLBACK findDialog(HWND window, LPARAM param)
{
    wchar_t cls[16] = {0};
    GetClassNameW(window, cls, 16);
    // "#32770" is the system's class for dialogs and for message boxes, so the same search finds
    // the reminders and the notice.
    if (lstrcmpiW(cls, L"#32770") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(param) = window;
        // FALSE ends the enumeration, so a later window can't replace the one found.
        return FALSE;
    }
    return TRUE;
}

// Runs one show operation on a thread of its own, as a reminder thread does.
class Shown {
public:
    explicit Shown(std::function<int()> show)
    {
        std::promise<DWORD> id;
        // The constructor leaves with the thread's id known, because window() and focus() ask the
        // system about exactly that thread.
        auto idReady = id.get_future();
        // launch::async is needed: a deferred call would run the modal dialog on the test's thread
        // inside get(), with nobody left to operate it. show is copied into the lambda, as the
        // parameter is gone once the constructor returns.
        result = std::async(std::launch::async, [show, &id] {
            id.set_value(GetCurrentThreadId());
            return show();
        });
        thread = idReady.get();
    }

    // The dialog or message box once it is up (null after ten seconds).
    HWND window()
    {
        // A thousand rounds of 10 ms make the ten seconds. Once found, the window is kept, so
        // later calls return it without searching or waiting.
        for (int i = 0; i < 1000 && !found; ++i) {
            HWND w = nullptr;
            EnumThreadWindows(thread, findDialog, reinterpret_cast<LPARAM>(&w));
            if (w) {
                found = w;
                // Let the modal loop start and take the focus.
                Sleep(150);
                break;
            }
            Sleep(10);
        }
        return found;
    }

    // Waits without taking the result, so it can be asked several times before get(). With 0 it
    // just looks.
    bool finishedWithin(int milliseconds)
    {
        return result.wait_for(std::chrono::milliseconds(milliseconds)) == std::future_status::ready;
    }

    // Waits for the dialog to close and gives what show returned. To be called once for each
    // object, as the future gives its result a single time.
    int get()
    {
        EXPECT_TRUE(finishedWithin(10000)) << "the dialog did not close";
        // A dialog still open after the wait is a failure already reported. It is closed here so
        // that the next line doesn't block for good.
        if (!finishedWithin(0) && found)
            PostMessageW(found, WM_CLOSE, 0, 0);
        return result.get();
    }

    // GetFocus would tell about the calling thread, so the dialog's thread is asked by its id. If
    // the call fails, the zeroed structure gives null.
    HWND focus()
    {
        GUITHREADINFO info = {};
        // The system refuses the structure unless its size is filled in.
        info.cbSize = sizeof(info);
        GetGUIThreadInfo(thread, &info);
        return info.hwndFocus;
    }

    // Public, because a test asks for the active window of this thread itself.
    DWORD thread = 0;

private:
    // A future from std::async waits in its destructor until the thread is done. A test therefore
    // has to close its dialog before this object goes out of scope.
    std::future<int> result;
    HWND found = nullptr;
};

// Made-up key presses go to the window in front, not to a window one names, so the dialog has to
// be there before the keys are sent.
void bringToFront(HWND window)
{
    if (GetForegroundWindow() != window) {
        SetForegroundWindow(window);
        Sleep(50);
    }
}

// Presses the keys in order and lets them go in reverse order.
void chord(HWND window, std::initializer_list<WORD> keys)
{
    // Control and Alt have to be held while the last key goes down, hence the nested order: for
    // {VK_CONTROL, 'A'} it is Ctrl down, A down, A up, Ctrl up.
    bringToFront(window);
    std::vector<INPUT> inputs;
    for (WORD k : keys) {
        INPUT in = {};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = k;
        inputs.push_back(in);
    }
    // Walks backwards: the iterator starts behind the last key and is moved before it is read. An
    // empty list sends nothing.
    for (auto it = keys.end(); it != keys.begin();) {
        INPUT in = {};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = *--it;
        in.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(in);
    }
    // All events go in one call, so other keyboard input can't come between them and change the
    // meaning of a chord.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    // SendInput returns before the dialog has handled the keys. Without the pause, a check of the
    // focus right after it could see the old state.
    Sleep(150);
}

void press(HWND window, WORD key)
{
    chord(window, {key});
}

// The fields without a value are cleared one by one, so the text does not depend on what a new
// Dealer starts with.
Dealer shortDealer()
{
    Dealer d;
    d.name = u"Braille Point";
    d.name2.clear();
    d.street.clear();
    d.city.clear();
    d.country = u"Austria";
    d.phone = u"+43 1 234";
    d.email.clear();
    d.homepage.clear();
    return d;
}

// The country stays in English because FixedLocale hands the name back unchanged.
const char16_t kShortDealerText[] = u"Braille Point\r\n\r\nAustria\r\n\r\nPhone: +43 1 234";

// The library's own strings, with month and country names that do not
// depend on the locale data of the machine.
class FixedLocale : public TextSource {
public:
    KvString loadString(unsigned id, std::size_t capacity, std::uint16_t language) override
    {
        return platformTexts().loadString(id, capacity, language);
    }
    KvString formatMonthYear(const MonthYear& date, std::uint16_t) override
    {
        // March is the one month the tests read in this form, so the others share a placeholder
        // name. The language is ignored: a German dialog with these texts still says March.
        return (date.getMonth() == 3 ? KvString(u"March ") : KvString(u"Month ")) + toDecimal(date.getYear());
    }
    KvString localizedCountryName(const KvString& english, std::size_t capacity) override
    {
        return english.substr(0, capacity - 1);
    }
};

TextSource& fixedLocale()
{
    // A function static lives until the program ends, so a message object on a reminder thread can
    // go on using it whatever the test does meanwhile.
    static FixedLocale texts;
    return texts;
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without
        // the library's templates.
        ASSERT_NE(library(), nullptr) << "ServiceBytes.dll not found beside the tests folder";
        // The loader is one object shared by the program, so the module and the language are set
        // anew before each test.
        ResourceLoader::instance().setModule(library());
        ResourceLoader::instance().setLanguage(0x0409);
    }

    // A maintenance reminder for a Corvel 80 of the short dealer.
    static std::function<int()> maintenance(std::uint16_t language = 0x0409, bool fixed = true)
    {
        // Captures by value: the lambda runs on the reminder's thread after maintenance() has
        // returned and its parameters are gone.
        return [language, fixed] {
            ServiceMessages m(language, fixed ? fixedLocale() : platformTexts());
            m.setDeviceType(0x88);
            m.setDealer(shortDealer());
            // The message object is made, used and destroyed on the reminder's thread. The number
            // returned is that of months until the next reminder, with 0 also for a dialog closed
            // without a choice.
            return m.showMaintenanceReminder(MonthYear(3, 2009));
        };
    }
};

// March and the year are joined by a no-break space although FixedLocale writes a plain blank, so
// this also shows the replacement in a real dialog.
const char16_t kEnglishSentence[] =
    u"The last maintenance of your Corvel 80 was at March\u00A02009. We recommend for optimized use to have a "
    u"maintenance done. Please contact your customer consultant, dealer or Morvane directly. ";

TEST_F(Dialogs, MaintenanceReminderShowsItsTextsAndChoices)
{
    Shown shown(maintenance());
    HWND dialog = shown.window();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(windowText(dialog), u"Morvane");
    EXPECT_EQ(controlText(dialog, IDC_MAINTENANCE_TEXT), kEnglishSentence);
    // Name, empty line, country, empty line, phone line.
    EXPECT_EQ(controlText(dialog, IDC_DEALER_TEXT), kShortDealerText);
    // An edit control also counts the lines it makes by wrapping, so 5 shows too that no line of
    // the dealer's text was too wide for the box.
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, IDC_DEALER_TEXT), EM_GETLINECOUNT, 0, 0), 5);

    HWND list = GetDlgItem(dialog, IDC_REMIND_AGAIN);
    ASSERT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), 1);
    const char16_t* texts[] = {u"At next start", u"Next month", u"In a year"};
    // The item data hold the months, and this is the value the show call gives back for the chosen
    // entry. It is neither the position in the list nor anything read from the text.
    const LRESULT months[] = {0, 1, 12};
    for (int i = 0; i < 3; ++i) {
        wchar_t item[64] = {0};
        SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(item)), texts[i]);
        EXPECT_EQ(SendMessageW(list, CB_GETITEMDATA, i, 0), months[i]);
    }
    // The focus starts on the OK button, which Enter presses.
    EXPECT_EQ(shown.focus(), GetDlgItem(dialog, IDOK));
    // The list was not touched, so entry 1 is still chosen and its 1 month comes back.
    press(dialog, VK_RETURN);
    EXPECT_EQ(shown.get(), 1);
}

TEST_F(Dialogs, KeyboardAloneReachesEveryChoice)
{
    // The focus goes from OK to the dealer box, then to the list, then back to OK. Two tabs reach
    // the list, and one Shift+Tab from OK does too. The list starts on entry 1, so up gives entry
    // 0 with 0 months and down gives entry 2 with 12.
    struct Case {
        const char* what;
        std::vector<std::vector<WORD>> chords;
        int months;
    } cases[] = {
        {"Enter at once", {{VK_RETURN}}, 1},
        {"list, up, Enter", {{VK_TAB}, {VK_TAB}, {VK_UP}, {VK_RETURN}}, 0},
        {"list, down, Enter", {{VK_TAB}, {VK_TAB}, {VK_DOWN}, {VK_RETURN}}, 12},
        {"list, down, on to OK, space", {{VK_TAB}, {VK_TAB}, {VK_DOWN}, {VK_TAB}, {VK_SPACE}}, 12},
        {"back from OK to the list, up, Enter", {{VK_SHIFT, VK_TAB}, {VK_UP}, {VK_RETURN}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new dialog for each case, since each ends by closing it and has to start with the
        // focus on OK and entry 1 chosen.
        Shown shown(maintenance());
        HWND dialog = shown.window();
        ASSERT_NE(dialog, nullptr);
        for (const std::vector<WORD>& keys : c.chords) {
            // chord() takes an initializer list, which can't be made from a vector, so the two
            // sizes are written out. An entry may have one or two keys.
            if (keys.size() == 2)
                chord(dialog, {keys[0], keys[1]});
            else
                press(dialog, keys[0]);
        }
        EXPECT_EQ(shown.get(), c.months);
    }
}

TEST_F(Dialogs, TabOrderReachesTheDealerBoxWithNothingSelected)
{
    Shown shown(maintenance());
    HWND dialog = shown.window();
    ASSERT_NE(dialog, nullptr);
    HWND box = GetDlgItem(dialog, IDC_DEALER_TEXT);
    press(dialog, VK_TAB);
    EXPECT_EQ(shown.focus(), box);
    // Starts at 1, so the zeros expected below have to come from the box and can't be left over
    // from here.
    DWORD start = 1, end = 1;
    // A dialog normally selects the whole text of an edit control that is reached with Tab, so an
    // empty selection is not what the system gives by itself.
    SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
    press(dialog, VK_TAB);
    EXPECT_EQ(shown.focus(), GetDlgItem(dialog, IDC_REMIND_AGAIN));
    press(dialog, VK_TAB);
    EXPECT_EQ(shown.focus(), GetDlgItem(dialog, IDOK));
    press(dialog, VK_RETURN);
    EXPECT_EQ(shown.get(), 1);
}

// The key a label's "&" marks, as the keyboard's virtual key.
WORD mnemonicKey(HWND label)
{
    // Read from the window as shown, because the marked letter differs from language to language.
    std::u16string text = windowText(label);
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        // Two ampersands in a row stand for a written one and mark no key. VkKeyScanW gives the
        // virtual key in the low byte and the shift state in the high byte, and LOBYTE drops the
        // latter. The letter is looked up in the keyboard layout of the test's thread.
        if (text[i] == u'&' && text[i + 1] != u'&')
            return static_cast<WORD>(LOBYTE(VkKeyScanW(static_cast<wchar_t>(text[i + 1]))));
        // Steps over the second ampersand of a pair, which would otherwise be taken for the mark
        // of the character after it. In "A && &B" this leads on to B.
        if (text[i] == u'&')
            ++i;
    }
    // 0 means that the label marks no key. Callers check for it before they build a chord.
    return 0;
}

// The unnamed static that comes right before a control.
HWND labelBefore(HWND dialog, int id)
{
    // Relies on the order of the controls in the dialog template: the previous sibling is the
    // control defined just before. A control put between a label and its box would be returned in
    // place of the label.
    return GetWindow(GetDlgItem(dialog, id), GW_HWNDPREV);
}

TEST_F(Dialogs, AltAndTheLabelsKeyReachTheDealerTextAndTheList)
{
    const std::uint16_t languages[] = {0x0407, 0x0409, 0x040C, 0x040E, 0x0410, 0x0413, 0x0414, 0x0415, 0x041D,
        0x041F, 0x0424};
    for (std::uint16_t language : languages) {
        SCOPED_TRACE(testing::Message() << std::hex << "language 0x" << language);
        Shown shown(maintenance(language));
        HWND dialog = shown.window();
        ASSERT_NE(dialog, nullptr);
        const WORD dealerKey = mnemonicKey(labelBefore(dialog, IDC_DEALER_TEXT));
        const WORD listKey = mnemonicKey(labelBefore(dialog, IDC_REMIND_AGAIN));
        // Without a marked key the chord below would send key code 0, and the failure would look
        // like one of the focus.
        ASSERT_NE(dealerKey, 0);
        ASSERT_NE(listKey, 0);
        // A static can't take the focus itself, so the dialog passes it on to the control that
        // follows the label, which is why the two have to stay neighbours.
        chord(dialog, {VK_MENU, dealerKey});
        EXPECT_EQ(shown.focus(), GetDlgItem(dialog, IDC_DEALER_TEXT));
        chord(dialog, {VK_MENU, listKey});
        EXPECT_EQ(shown.focus(), GetDlgItem(dialog, IDC_REMIND_AGAIN));
        // The list, reached so, chooses as before; the dialog stays open.
        press(dialog, VK_DOWN);
        EXPECT_FALSE(shown.finishedWithin(0));
        chord(dialog, {VK_MENU, dealerKey});
        EXPECT_EQ(shown.focus(), GetDlgItem(dialog, IDC_DEALER_TEXT));
        // Enter presses OK from the dealer box as well. The down key moved the list from entry 1
        // to 2, so 12 comes back although the focus has left the list.
        press(dialog, VK_RETURN);
        EXPECT_EQ(shown.get(), 12);
    }
}

// A window of another thread that serves its messages, in front until a
// reminder takes its place.
class FrontWindow {
public:
    // Lies in the range the system leaves to applications, so it can't be mistaken for a system
    // message. It is posted to the thread and names no window, so the message loop has to act on
    // it itself.
    static constexpr UINT kComeForward = WM_APP + 7;
    FrontWindow()
    {
        std::promise<HWND> made;
        auto ready = made.get_future();
        // A window belongs to the thread that creates it, and its messages are served there, so it
        // is created inside the thread that runs the loop.
        serving = std::thread([this, &made] {
            // Set before the promise is fulfilled, so the id is known when the constructor returns
            // and the other methods can post to it.
            thread = GetCurrentThreadId();
            HWND w = CreateWindowExW(0, L"Static", L"front", WS_POPUP | WS_VISIBLE | WS_CAPTION, 10, 10, 200, 100,
                nullptr, nullptr, nullptr, nullptr);
            made.set_value(w);
            MSG msg;
            // Ends on 0, which is WM_QUIT, and on -1, which is an error.
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                if (msg.message == kComeForward)
                    SetForegroundWindow(w);
                DispatchMessageW(&msg);
            }
            // Has to happen on this thread, as a window can be destroyed just by the thread that
            // made it.
            DestroyWindow(w);
        });
        window = ready.get();
    }
    ~FrontWindow()
    {
        // The quit message ends the loop, and the join has to follow: the thread uses members of
        // this object, and a std::thread destroyed without a join ends the program.
        PostThreadMessageW(thread, WM_QUIT, 0, 0);
        serving.join();
    }
    // Asks the serving thread to take the front and waits up to a second, 100 times 10 ms. The
    // answer is what the system says at the end, so a refused request gives false.
    bool inFront()
    {
        PostThreadMessageW(thread, kComeForward, 0, 0);
        for (int i = 0; i < 100 && GetForegroundWindow() != window; ++i)
            Sleep(10);
        return GetForegroundWindow() == window;
    }

    HWND window = nullptr;

private:
    std::thread serving;
    DWORD thread = 0;
};

// A reminder comes from a background thread while a window of another
// thread is in front: it comes up active, with the focus on OK, each time.
TEST_F(Dialogs, ReminderComesUpActiveWithTheFocusOnOk)
{
    FrontWindow front;
    ASSERT_NE(front.window, nullptr);
    // Several rounds, since a reminder could come up in front once and then fail after the
    // foreground has gone back to another window.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(front.inFront());
        Shown shown(maintenance());
        HWND dialog = shown.window();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(GetForegroundWindow(), dialog);
        // The foreground window is one for the whole desktop, while the active window belongs to a
        // thread, so it is asked for the reminder's own thread.
        GUITHREADINFO info = {};
        info.cbSize = sizeof(info);
        GetGUIThreadInfo(shown.thread, &info);
        EXPECT_EQ(info.hwndActive, dialog);
        EXPECT_EQ(shown.focus(), GetDlgItem(dialog, IDOK));
        // Presses OK by message and not by key, so closing the dialog doesn't depend on the focus
        // this test is about.
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(shown.get(), 1);
    }
}

TEST_F(Dialogs, CtrlASelectsTheDealerTextAndCtrlShiftADoesNot)
{
    Shown shown(maintenance());
    HWND dialog = shown.window();
    ASSERT_NE(dialog, nullptr);
    HWND box = GetDlgItem(dialog, IDC_DEALER_TEXT);
    press(dialog, VK_TAB);
    ASSERT_EQ(shown.focus(), box);
    auto selection = [box] {
        DWORD start = 0, end = 0;
        SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        // Start and end as character positions. Both are 0 as long as nothing is selected and the
        // caret stands at the beginning.
        return std::make_pair(start, end);
    };
    // The edit control counts both characters of a line end, so this is the length of
    // kShortDealerText, 44.
    const DWORD length = static_cast<DWORD>(GetWindowTextLengthW(box));
    const auto nothing = std::make_pair(DWORD(0), DWORD(0));

    // The chords that must not select come first. After a successful Ctrl+A the whole text would
    // be selected anyway and they could no longer be told apart.
    chord(dialog, {VK_CONTROL, VK_SHIFT, 'A'});
    EXPECT_EQ(selection(), nothing) << "Ctrl+Shift+A selected";
    // Many keyboard layouts treat Ctrl+Alt as AltGr, which types characters and is not a command.
    chord(dialog, {VK_CONTROL, VK_MENU, 'A'});
    EXPECT_EQ(selection(), nothing) << "Ctrl+Alt+A selected";
    chord(dialog, {VK_CONTROL, 'A'});
    EXPECT_EQ(selection(), std::make_pair(DWORD(0), length));
    // The box stays read-only: typing changes nothing.
    press(dialog, 'X');
    // The whole text was still selected when the key was pressed, so a box that took input would
    // now hold the one letter.
    EXPECT_EQ(controlText(dialog, IDC_DEALER_TEXT), kShortDealerText);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(shown.get(), 1);
}

TEST_F(Dialogs, CloseBoxGivesNothingAndEscapeLeavesItOpen)
{
    Shown shown(maintenance());
    HWND dialog = shown.window();
    ASSERT_NE(dialog, nullptr);
    // In a dialog Escape arrives as the cancel command, which is a different path from the close
    // box tested below.
    press(dialog, VK_ESCAPE);
    // Waits a moment before it says no, so a dialog that is just closing would be noticed.
    EXPECT_FALSE(shown.finishedWithin(300));
    EXPECT_TRUE(IsWindow(dialog));
    // Even with a year chosen, the close box gives 0.
    SendMessageW(GetDlgItem(dialog, IDC_REMIND_AGAIN), CB_SETCURSEL, 2, 0);
    // The command that the title bar's close box sends. It is posted, so the test's thread doesn't
    // wait inside the dialog's closing.
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(shown.get(), 0);
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(Dialogs, DismissRemovesTheOpenDialogWithoutAChoice)
{
    std::promise<ServiceMessages*> made;
    auto ready = made.get_future();
    Shown shown([&made] {
        ServiceMessages m(0x0409, fixedLocale());
        m.setDeviceType(0x88);
        // The pointer has to be handed over before the show call, which doesn't return until the
        // dialog is closed. It points to a local of the reminder's thread and is valid just as
        // long as that call runs.
        made.set_value(&m);
        return m.showMaintenanceReminder(MonthYear(3, 2009));
    });
    ServiceMessages* messages = ready.get();
    // Waiting for the window makes sure that dismiss() meets an open dialog; the other order has
    // its own test below.
    HWND dialog = shown.window();
    ASSERT_NE(dialog, nullptr);
    SendMessageW(GetDlgItem(dialog, IDC_REMIND_AGAIN), CB_SETCURSEL, 2, 0);
    // Called from the test's thread, while the dialog is served by the reminder's thread.
    messages->dismiss();
    // 0, although the entry for a year was chosen: taking the dialog away does not count as an
    // answer.
    EXPECT_EQ(shown.get(), 0);
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(Dialogs, DismissBeforeShowingShowsNothing)
{
    // The three show operations in turn: maintenance, age and the notice.
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        Shown shown([kind] {
            ServiceMessages m(0x0409, fixedLocale());
            m.dismiss();
            if (kind == 0)
                return m.showMaintenanceReminder(MonthYear(3, 2009));
            if (kind == 1)
                return m.showAgeNotice(MonthYear(3, 2001), true);
            m.showNoInformationNotice();
            // The notice has no result, so -1 is a marker of the test showing that the call came
            // back. The other two give 0, as without a choice.
            return -1;
        });
        EXPECT_EQ(shown.get(), kind == 2 ? -1 : 0);
    }
}

TEST_F(Dialogs, GermanReminderWithThePlatformsMonthName)
{
    // 0x0807 differs from 0x0407 in the region part alone, and the German texts are expected for
    // it too. The false picks the platform's texts, so the month name comes from the system and
    // not from FixedLocale.
    Shown shown(maintenance(0x0807, false));
    HWND dialog = shown.window();
    ASSERT_NE(dialog, nullptr);
    std::u16string sentence = controlText(dialog, IDC_MAINTENANCE_TEXT);
    // The first 52 characters reach exactly to the full stop after the year.
    EXPECT_EQ(sentence.substr(0, 52), u"Die letzte Wartung Ihrer Corvel 80 war im März\u00A02009.");
    HWND list = GetDlgItem(dialog, IDC_REMIND_AGAIN);
    wchar_t item[64] = {0};
    SendMessageW(list, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(item)), u"Im nächsten Monat");
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(shown.get(), 1);
}

TEST_F(Dialogs, AgeNoticeStatesTheAge)
{
    // The ages follow from date and clock: October 2003 is 7 years old in September 2011 and 8 in
    // October. July 2003 without a known month is still 7 in July 2011. From July to December 2011
    // it is 0, and then no number may appear.
    struct Case {
        MonthYear date;
        bool monthKnown;
        int nowMonth, nowYear;
        const char16_t* begins;
    } cases[] = {
        {MonthYear(10, 2003), true, 9, 2011, u"Your Pellin 40 is older than 7 years. We are happy"},
        {MonthYear(10, 2003), true, 10, 2011, u"Your Pellin 40 is older than 8 years. We are happy"},
        {MonthYear(7, 2003), false, 7, 2011, u"Your Pellin 40 is older than 7 years. We are happy"},
        // No age to state: the template's own text stays.
        {MonthYear(7, 2011), true, 12, 2011, u"We are happy to consult you what's new in the Braille"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.begins));
        // Declared before shown, so the fake time holds for as long as the reminder's thread can
        // ask for it.
        KvTest::FakeClockScope fake;
        fake.clock.setLocalTime(KvTest::makeTime(c.nowYear, c.nowMonth, 15));
        // c may be captured by reference here, because shown is destroyed, and its thread done,
        // before the loop moves to the next case.
        Shown shown([&c] {
            ServiceMessages m(0x0409, fixedLocale());
            m.setDeviceType(0x74);
            m.setDealer(shortDealer());
            return m.showAgeNotice(c.date, c.monthKnown);
        });
        HWND dialog = shown.window();
        ASSERT_NE(dialog, nullptr);
        std::u16string text = controlText(dialog, IDC_AGE_TEXT);
        EXPECT_EQ(text.substr(0, std::u16string(c.begins).size()), c.begins);
        // Shows that the age notice has a template of its own and is not the maintenance dialog
        // with another text.
        EXPECT_EQ(GetDlgItem(dialog, IDC_MAINTENANCE_TEXT), nullptr);
        EXPECT_EQ(controlText(dialog, IDC_DEALER_TEXT), kShortDealerText);
        EXPECT_EQ(SendMessageW(GetDlgItem(dialog, IDC_REMIND_AGAIN), CB_GETCURSEL, 0, 0), 1);
        // The way to the list is the same as in the maintenance dialog: two tabs from OK, then
        // down from entry 1 to the one with 12 months.
        press(dialog, VK_TAB);
        press(dialog, VK_TAB);
        press(dialog, VK_DOWN);
        press(dialog, VK_RETURN);
        EXPECT_EQ(shown.get(), 12);
    }
}

TEST_F(Dialogs, WithoutDealerTheBoxStaysEmpty)
{
    // Sets no dealer at all, which is another case than a dealer with empty fields: the latter
    // gives two line ends, this one an empty box.
    Shown shown([] {
        ServiceMessages m(0x0409, fixedLocale());
        m.setDeviceType(0x42);  // no name for this type
        return m.showMaintenanceReminder(MonthYear(3, 2009));
    });
    HWND dialog = shown.window();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(controlText(dialog, IDC_DEALER_TEXT), u"");
    // The nameless device leaves two blanks side by side. The 40 characters end inside the year,
    // after "20".
    EXPECT_EQ(controlText(dialog, IDC_MAINTENANCE_TEXT).substr(0, 40), u"The last maintenance of  was at March\u00A020");
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(shown.get(), 1);
}

struct NoticeWindow {
    std::u16string caption;
    std::u16string text;
};

// Called for each child of the message box. Puts the text of the message into the NoticeWindow
// behind param.
BOOL CALLBACK collectText(HWND child, LPARAM param)
{
    wchar_t cls[16] = {0};
    GetClassNameW(child, cls, 16);
    if (lstrcmpiW(cls, L"Static") == 0) {
        std::u16string t = windowText(child);
        // The icon of a message box is a Static as well, but without a text of this length, so the
        // length tells the two apart.
        if (t.size() > 20)
            reinterpret_cast<NoticeWindow*>(param)->text = t;
    }
    // Goes on through all children. If two had a long text, the last one would be kept.
    return TRUE;
}

NoticeWindow readNotice(HWND box)
{
    NoticeWindow n;
    n.caption = windowText(box);
    // The enumeration is done when the call returns, so a pointer to the local structure is
    // enough.
    EnumChildWindows(box, collectText, reinterpret_cast<LPARAM>(&n));
    return n;
}

TEST_F(Dialogs, NoInformationNoticeInEnglishAndForHebrew)
{
    // One text for both languages: for 0x040D, too, the notice is expected in English, with the
    // same caption.
    const char16_t english[] =
        u"There is no information available when the last maintenance was done. We recommend for optimized use to "
        u"have maintenance done regularly. Please contact your customer consultant, dealer or Morvane directly.";
    for (std::uint16_t language : {std::uint16_t(0x0409), std::uint16_t(0x040D)}) {
        SCOPED_TRACE(language);
        Shown shown([language] {
            ServiceMessages m(language, fixedLocale());
            m.showNoInformationNotice();
            // The notice gives no value, so this 0 just says that the call returned after the box
            // was closed.
            return 0;
        });
        HWND box = shown.window();
        ASSERT_NE(box, nullptr);
        NoticeWindow n = readNotice(box);
        EXPECT_EQ(n.caption, u"Morvane");
        EXPECT_EQ(n.text, english);
        press(box, VK_RETURN);
        EXPECT_EQ(shown.get(), 0);
    }
}

TEST_F(Dialogs, DismissClosesTheNoticeToo)
{
    std::promise<ServiceMessages*> made;
    auto ready = made.get_future();
    Shown shown([&made] {
        ServiceMessages m(0x0407, fixedLocale());
        // Handed over before the call that blocks, as in the dialog's test above; the object lives
        // on the reminder's thread until the notice is closed.
        made.set_value(&m);
        m.showNoInformationNotice();
        return 0;
    });
    ServiceMessages* messages = ready.get();
    // The box has to be up before its text can be read and before dismiss() is called on it.
    HWND box = shown.window();
    ASSERT_NE(box, nullptr);
    // Cut in the middle of a word after 36 characters; the part is long enough to show that the
    // German text came.
    EXPECT_EQ(readNotice(box).text.substr(0, 36), u"Es liegen keine Informationen darübe");
    messages->dismiss();
    // Comes back without a key or button being pressed, so it was dismiss() from the other thread
    // that closed the box.
    EXPECT_EQ(shown.get(), 0);
    EXPECT_FALSE(IsWindow(box));
}

}  // namespace
