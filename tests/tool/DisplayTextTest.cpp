// Text a display sends, as the tool prints it: every control character
// escaped so that a terminal runs none of it and each line is one entry.
#include <gtest/gtest.h>

#include <string>

#include "DisplayText.h"

TEST(DisplayText, ControlCharactersAndBackslashesAreEscapedTheRestKept)
{
    const struct {
        std::u16string text;
        std::string shown;
    } cases[] = {
        {u"BOOK.BRL", "BOOK.BRL"},
        {u"", ""},
        {u"a\x1b[2Jb", "a\\x1B[2Jb"},
        {u"bell\a", "bell\\x07"},
        {u"line\nfake entry", "line\\x0Afake entry"},
        {u"cr\rtab\t", "cr\\x0Dtab\\x09"},
        {std::u16string(1, u'\0') + u"x", "\\x00x"},
        {u"del\x7f", "del\\x7F"},
        // C1 controls: a terminal takes U+009B as the start of a sequence.
        {u"csi\x9b" u"31m", "csi\\x9B31m"},
        {u"\x80\x9f", "\\x80\\x9F"},
        // Printable text outside ASCII stays as it is, in UTF-8.
        {u"Grüße €\xa0", "Grüße €\xc2\xa0"},
        // A backslash is doubled, so that "\x07" in a name is not a bell.
        {u"a\\x07", "a\\\\x07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KvTool::shownText(c.text), c.shown) << c.shown;
    EXPECT_EQ(KvTool::shownUtf8("Deu\x1b]0;x\atsch"), "Deu\\x1B]0;x\\x07tsch");
}
