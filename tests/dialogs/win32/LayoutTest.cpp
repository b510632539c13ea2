// No text of the dialogs is clipped, in any language: every template is
// created (hidden) and each control is measured against the longest text it
// can be given, in the font the dialog really uses. The font differs with
// what is installed (Windows' MS Sans Serif, or whichever face Wine puts in
// its place), so every text must also fit when it is a tenth wider than
// measured; ctest runs this under each font set the build can meet.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "resources/ResourceIds.h"
#include "support/win32/ProgramFolder.h"
#include "ui/ReminderText.h"
#include "ui/ResourceLoader.h"
#include "ui/TextSource.h"

namespace {

using namespace KvCom;

HMODULE library()
{
    static HMODULE module = LoadLibraryW(KvTest::besideTestProgram(L"..\\ServiceBytes.dll").c_str());
    return module;
}

struct Language {
    std::uint16_t id;
    const char* name;
};
const Language kLanguages[] = {
    {0x0407, "German"}, {0x0409, "English"}, {0x040C, "French"}, {0x040E, "Hungarian"},
    {0x0410, "Italian"}, {0x0413, "Dutch"}, {0x0414, "Norwegian"}, {0x0415, "Polish"},
    {0x041D, "Swedish"}, {0x041F, "Turkish"}, {0x0424, "Slovenian"},
};

INT_PTR CALLBACK inert(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

// Room kept for a font that sets the same text wider: every width measured
// is scaled by this before it is compared with the room there is.
constexpr int kSlackPercent = 110;

int withSlack(int width)
{
    return (width * kSlackPercent + 99) / 100;
}

// Size in pixels of a text in the control's font (DT_NOPREFIX: "&" is a letter).
SIZE measure(HWND control, const KvString& text, UINT format, int width)
{
    HDC dc = GetDC(control);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font);
    RECT r = {0, 0, width, 0};
    DrawTextW(dc, reinterpret_cast<const wchar_t*>(text.c_str()), static_cast<int>(text.size()), &r,
        format | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

RECT clientRect(HWND control)
{
    RECT r;
    GetClientRect(control, &r);
    return r;
}

class Layout : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        ASSERT_NE(library(), nullptr);
        ResourceLoader::instance().setModule(library());
        ResourceLoader::instance().setLanguage(GetParam().id);
    }

    HWND create(unsigned id)
    {
        const void* t = ResourceLoader::instance().loadDialogTemplate(id);
        EXPECT_NE(t, nullptr);
        return CreateDialogIndirectParamW(library(), static_cast<LPCDLGTEMPLATEW>(t), nullptr, inert, 0);
    }

    // The tallest sentence, broken into lines of the given width, over every
    // named display type and every month.
    static KvString longestSentence(unsigned dialog, std::uint16_t language, HWND control, int width)
    {
        TextSource& texts = platformTexts();
        KvString longest;
        int height = 0;
        for (int type = 0; type < 256; ++type) {
            if (!midSentenceNameId(static_cast<std::uint8_t>(type)))
                continue;
            for (int month = 1; month <= 12; ++month) {
                KvString s = dialog == IDD_MAINTENANCE_REMINDER
                    ? maintenanceSentence(texts, static_cast<std::uint8_t>(type), MonthYear(month, 2009), language)
                    : ageSentence(texts, static_cast<std::uint8_t>(type), month == 1 ? 1 : month + 6, language);
                int h = measure(control, s, DT_WORDBREAK | DT_NOPREFIX, width).cy;
                if (h > height) {
                    height = h;
                    longest = s;
                }
                if (dialog == IDD_AGE_NOTICE && month > 5)
                    break;  // one year (a sentence of its own), then ages of one and two digits
            }
        }
        return longest;
    }
};

TEST_P(Layout, NoTextIsClipped)
{
    const std::uint16_t language = GetParam().id;
    for (unsigned dialog : {IDD_MAINTENANCE_REMINDER, IDD_AGE_NOTICE}) {
        SCOPED_TRACE(testing::Message() << GetParam().name << " dialog " << dialog);
        HWND d = create(dialog);
        ASSERT_NE(d, nullptr);
        const int sentenceId = dialog == IDD_MAINTENANCE_REMINDER ? IDC_MAINTENANCE_TEXT : IDC_AGE_TEXT;

        HWND sentence = GetDlgItem(d, sentenceId);
        RECT box = clientRect(sentence);
        KvString longest = longestSentence(dialog, language, sentence, box.right);
        SIZE sentenceSize = measure(sentence, longest, DT_WORDBREAK | DT_NOPREFIX, box.right);
        EXPECT_LE(sentenceSize.cy, box.bottom) << "sentence clipped: " << toUtf8(longest);
        // A wider font breaks it into lines as a narrower box would.
        const int narrower = box.right * 100 / kSlackPercent;
        longest = longestSentence(dialog, language, sentence, narrower);
        SIZE wide = measure(sentence, longest, DT_WORDBREAK | DT_NOPREFIX, narrower);
        EXPECT_LE(wide.cy, box.bottom) << "sentence clipped in a font a tenth wider (" << wide.cy << " of "
                                       << box.bottom << " pixels high): " << toUtf8(longest);
        // The template's own text, shown when there is no age to state.
        wchar_t own[1000] = {0};
        GetWindowTextW(sentence, own, 1000);
        EXPECT_LE(measure(sentence, reinterpret_cast<char16_t*>(own), DT_WORDBREAK | DT_NOPREFIX, narrower).cy, box.bottom)
            << "template text clipped in a font a tenth wider";

        // Labels hold their text on one line.
        HWND child = GetWindow(d, GW_CHILD);
        for (; child; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t cls[16] = {0};
            GetClassNameW(child, cls, 16);
            if (GetDlgCtrlID(child) != 0xFFFF || lstrcmpiW(cls, L"Static") != 0)
                continue;
            wchar_t text[200] = {0};
            GetWindowTextW(child, text, 200);
            if (!text[0])
                continue;
            // A static shows "&" as the underline of the next letter, unless told not to.
            const bool prefix = !(GetWindowLongW(child, GWL_STYLE) & SS_NOPREFIX);
            const KvString shown(reinterpret_cast<char16_t*>(text));
            const int need = measure(child, shown, DT_SINGLELINE | (prefix ? 0u : DT_NOPREFIX), 0).cx;
            EXPECT_LE(withSlack(need), clientRect(child).right)
                << "label clipped: " << toUtf8(shown) << " needs " << need << " pixels, "
                << withSlack(need) << " with room for a wider font, has " << clientRect(child).right;
        }

        // The list is wide enough for its longest choice beside the arrow.
        HWND list = GetDlgItem(d, IDC_REMIND_AGAIN);
        RECT listRect;
        GetWindowRect(list, &listRect);
        int widest = 0;
        for (const RemindChoice& c : kRemindChoices) {
            KvString text = ResourceLoader::instance().loadString(c.stringId, 100);
            widest = std::max<int>(widest, measure(list, text, DT_SINGLELINE | DT_NOPREFIX, 0).cx);
        }
        const int room = (listRect.right - listRect.left) - GetSystemMetrics(SM_CXVSCROLL) - 8;
        EXPECT_LE(withSlack(widest), room) << "choice clipped: needs " << widest << " pixels, " << withSlack(widest)
                                           << " with room for a wider font, has " << room;

        // The list, its label and OK stay apart.
        RECT ok;
        GetWindowRect(GetDlgItem(d, IDOK), &ok);
        EXPECT_LT(listRect.right, ok.left);
        DestroyWindow(d);
    }
}

TEST_P(Layout, DealerBoxShowsTheLongestLinesOfAFullDealer)
{
    HWND d = create(IDD_MAINTENANCE_REMINDER);
    ASSERT_NE(d, nullptr);
    HWND box = GetDlgItem(d, IDC_DEALER_TEXT);
    Dealer dealer;
    dealer.name = u"Blindenhilfsmittel Vertrieb GmbH";
    dealer.name2 = u"Abteilung Service";
    dealer.street = u"Hauptstrasse 120";
    dealer.city = u"12345 Musterstadt";
    dealer.country = u"Germany";
    dealer.phone = u"+49 1234 567890";
    dealer.email = u"service@braille-vertrieb.de";
    dealer.homepage = u"www.braille-vertrieb.de";
    KvString text = dealerText(platformTexts(), dealer, GetParam().id);
    RECT r = clientRect(box);
    // Each line of a usual dealer fits the box's width without wrapping.
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(u"\r\n", start);
        KvString line = text.substr(start, end == KvString::npos ? KvString::npos : end - start);
        EXPECT_LE(measure(box, line, DT_SINGLELINE | DT_NOPREFIX, 0).cx, r.right - 4) << toUtf8(line);
        if (end == KvString::npos)
            break;
        start = end + 2;
    }
    DestroyWindow(d);
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, Layout, ::testing::ValuesIn(kLanguages),
    [](const ::testing::TestParamInfo<Language>& language) { return std::string(language.param.name); });

}  // namespace
