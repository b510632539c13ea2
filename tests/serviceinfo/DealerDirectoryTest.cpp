/*
 * Loads dealers through a source, from scratch files or from lines held in memory, into a
 * directory and checks which dealer each number gives. A source is opened, walked with first and
 * then next until null comes back, and closed; load makes that whole walk itself, while the
 * DealerTextFile tests make it by hand. Lookups are often compared by address, because a reference
 * has to give the very entry it points to, and a number without a dealer has to give the one
 * shared default dealer.
 */
#include "serviceinfo/DealerDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serviceinfo/DealerLine.h"
#include "serviceinfo/DealerTestFiles.h"
#include "serviceinfo/DealerTextFile.h"
#include "serviceinfo/ServiceInfo.h"

using namespace KvCom;
using KvTest::ScratchFile;

namespace {

// Dealers from lines held in memory, parsed as the file's lines are.
class LineSource : public DealerSource {
public:
    // The lines are taken by value and moved in, so the source owns them and the case tables of
    // the tests stay unchanged.
    explicit LineSource(std::vector<std::string> fileLines) : lines(std::move(fileLines)) {}
    // Opening and closing only count, so that a test can check that a load pairs them exactly
    // once. The lines can be walked without either call.
    void open() override { ++opened; }
    void close() override { ++closed; }
    // Going back to the start before handing over to next makes every call of first begin a new
    // walk.
    std::unique_ptr<Dealer> first() override
    {
        at = 0;
        return next();
    }
    std::unique_ptr<Dealer> next() override
    {
        // The position moves on before the line is judged, so a line that does not parse is
        // skipped and cannot hold up the walk. Once the lines are used up, each further call
        // returns null until first is called again.
        while (at < lines.size())
            if (std::optional<Dealer> d = parseDealerLine(fromAscii(lines[at++])))
                return std::make_unique<Dealer>(*d);
        return nullptr;
    }
    int opened = 0;
    int closed = 0;

private:
    std::vector<std::string> lines;
    std::size_t at = 0;
};

// The lines of the dealer file's description, with a header and the other
// line end, as a host installs them.
const char kExampleFile[] =
    "Number;Reference;Name;Name 2;Street;City;Country;Phone;E-mail;Homepage\r\n"
    "12; ;Dealer Name;;Main Street 1;12345 Town;Austria;+1 234;a.b;web\r\n"
    "13;12\r\n"
    "13;12;;;;;;;x\r\n"
    "14;99;;;;;;;x\n"
    "15;;N;;S;C;Country;P;\n"
    "15;;N;;S;C;Country;P;E\n"
    "abc;;N;;S;C;Country;P;E;H\n"
    "16x;;N;;S;C;Country;P;E;H\n"
    "\n"
    "17;   ; Name ;   ;S;C;Country;P;E;H";

// One file brings the accepted and the rejected line forms together: CRLF and LF ends, a last line
// without an end, a reference to a dealer, a reference to nowhere and numbers with text behind
// them.
TEST(DealerDirectory, LoadsTheExampleFileAndResolvesItsReferences)
{
    ScratchFile file(kExampleFile);
    DealerTextFile source(file.path());
    DealerDirectory directory;
    directory.load(source);

    // References count as entries, even 14, which leads nowhere. The header, the short "13;12",
    // the first line of 15 with nothing after its eighth separator, "abc" and the empty line add
    // nothing.
    EXPECT_EQ(directory.size(), 6u) << "12, 13, 14, 15, 16, 17";
    const Dealer& d12 = directory.lookup(12);
    EXPECT_EQ(d12.id, 12);
    EXPECT_EQ(d12.name, u"Dealer Name");
    EXPECT_EQ(d12.name2, u"");
    EXPECT_EQ(d12.street, u"Main Street 1");
    EXPECT_EQ(d12.city, u"12345 Town");
    EXPECT_EQ(d12.country, u"Austria");
    EXPECT_EQ(d12.phone, u"+1 234");
    EXPECT_EQ(d12.email, u"a.b");
    EXPECT_EQ(d12.homepage, u"web");

    // The addresses must match: 13 gives the entry of 12 itself, not a copy with equal text.
    EXPECT_EQ(&directory.lookup(13), &d12) << "13 points to 12";
    EXPECT_EQ(&directory.lookup(14), &defaultDealer()) << "14 points to a number that is not there";
    EXPECT_EQ(directory.lookup(15).email, u"E");
    EXPECT_EQ(directory.lookup(15).homepage, u"");
    // The line starts with "16x"; the number is read up to the last digit and the rest is dropped.
    EXPECT_EQ(directory.lookup(16).id, 16);
    // The column holds " Name " and loses its outer blanks; the second name is blanks only and
    // becomes empty.
    EXPECT_EQ(directory.lookup(17).name, u"Name");
    EXPECT_EQ(directory.lookup(17).name2, u"");
    EXPECT_EQ(&directory.lookup(0), &defaultDealer());
    EXPECT_EQ(&directory.lookup(99), &defaultDealer());

    ServiceInfo info;
    info.setDealerId(13);
    EXPECT_EQ(&directory.lookup(info), &d12) << "a service information names its dealer by number";
    // No entry has the number 0, so a service information that names no listed dealer still gets
    // usable contact data.
    info.setDealerId(0);
    EXPECT_EQ(&directory.lookup(info), &defaultDealer());
}

// References have to be resolved whatever the order of the lines: forwards, backwards, over
// several steps or onto a number that a later line replaces. For 30 -> 31 -> 32 -> 33 all four
// numbers must give dealer 33; for 50 -> 51 -> 52, where 52 has no line, both must give the
// default dealer with id 1.
TEST(DealerDirectory, EveryEntryIsADealerWithContactDataAfterLoading)
{
    struct Case { const char* what; std::vector<std::string> lines; std::vector<std::pair<int, int>> reaches; };
    // reaches: looked-up number -> id of the dealer it gives (1: the default dealer).
    const Case cases[] = {
        {"reference before its dealer", {"20;21;;;;;;;x", "21;;N;;S;C;Country;P;E;H"}, {{20, 21}, {21, 21}}},
        {"chain of references", {"30;31;;;;;;;x", "31;32;;;;;;;x", "32;33;;;;;;;x", "33;;N;;S;C;Country;P;E;H"},
         {{30, 33}, {31, 33}, {32, 33}, {33, 33}}},
        {"chain running downwards", {"43;;N;;S;C;Country;P;E;H", "44;43;;;;;;;x", "45;44;;;;;;;x"},
         {{44, 43}, {45, 43}}},
        {"chain ending at an unknown number", {"50;51;;;;;;;x", "51;52;;;;;;;x"}, {{50, 1}, {51, 1}}},
        {"reference to the default dealer's number", {"60;1;;;;;;;x"}, {{60, 1}}},
        {"file dealer number 1 replaces the default for references", {"1;;Own;;S;C;Country;P;E;H", "61;1;;;;;;;x"},
         {{61, 1}, {1, 1}}},
        {"later line of a number wins", {"70;;First;;S;C;Country;P;E;H", "71;70;;;;;;;x", "70;;Second;;S;C;Country;P;E;H"},
         {{70, 70}, {71, 70}}},
        {"a dealer replaced by a reference", {"80;;N;;S;C;Country;P;E;H", "81;;M;;S;C;Country;P;E;H", "80;81;;;;;;;x"},
         {{80, 81}}},
    };
    // A new source and directory for each case keep the counters at one and stop entries of an
    // earlier case from answering a lookup.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineSource source(c.lines);
        DealerDirectory directory;
        directory.load(source);
        EXPECT_EQ(source.opened, 1);
        EXPECT_EQ(source.closed, 1);
        for (auto [number, id] : c.reaches) {
            const Dealer& reached = directory.lookup(number);
            // A caller must never be handed a bare reference line, since its name and address
            // columns may be empty.
            EXPECT_FALSE(reached.hasReference) << number;
            EXPECT_EQ(reached.id, id) << number;
        }
    }
}

// Both lines carry the id 70, so only the name tells which of them was kept.
TEST(DealerDirectory, LaterLineOfANumberKeepsItsOwnData)
{
    LineSource source({"70;;First;;S;C;Country;P;E;H", "70;;Second;;S;C;Country;P;E;H"});
    DealerDirectory directory;
    directory.load(source);
    EXPECT_EQ(directory.lookup(70).name, u"Second");
}

// A circle names no dealer with contact data, so every number on it, and every
// number that leads into it, gives the default dealer; the rest of the file
// loads as usual.
TEST(DealerDirectory, ReferenceCyclesLoadAndResolveToTheDefaultDealer)
{
    // 40 points to itself, 41 and 42 to each other, and 90 leads into the circle 91 -> 92 -> 93 ->
    // 91 without being part of it. Resolving has to notice a repeated number, or it would follow
    // such a circle without end. The last two lines form a normal pair that must still work beside
    // them.
    LineSource source({
        "40;40;;;;;;;x",                 // itself
        "41;42;;;;;;;x", "42;41;;;;;;;x",  // two in a circle
        "39;41;;;;;;;x",                 // leads into that circle from below
        "90;91;;;;;;;x", "91;92;;;;;;;x", "92;93;;;;;;;x", "93;91;;;;;;;x",  // a tail into a longer circle
        "12;;Dealer Name;;Main Street 1;12345 Town;Austria;+1 234;a.b;web",
        "13;12;;;;;;;x",
    });
    DealerDirectory directory;
    directory.load(source);
    for (int number : {40, 41, 42, 39, 90, 91, 92, 93}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(&directory.lookup(number), &defaultDealer());
    }
    EXPECT_EQ(directory.lookup(13).name, u"Dealer Name");
}

// The lines form one chain 0 -> 1 -> ... -> 20000. Resolving it with one nested call for each link
// would go 20000 calls deep, and walking to the end anew from every number would take about 200
// million steps.
TEST(DealerDirectory, LongChainsResolve)
{
    // Each line points to the next higher number; the last one is a dealer.
    std::vector<std::string> lines;
    const int count = 20000;
    for (int i = 0; i < count; ++i)
        lines.push_back(std::to_string(i) + ";" + std::to_string(i + 1) + ";;;;;;;x");
    lines.push_back(std::to_string(count) + ";;End;;S;C;Country;P;E;H");
    LineSource source(lines);
    DealerDirectory directory;
    directory.load(source);
    EXPECT_EQ(directory.lookup(0).name, u"End");
    // An entry in the middle, 10000, has to reach the same end as the first one.
    EXPECT_EQ(directory.lookup(count / 2).name, u"End");
}

// A file that cannot be opened is no error for load: it returns normally and leaves the directory
// empty.
TEST(DealerDirectory, MissingFileGivesTheDefaultDealerForEveryNumber)
{
    DealerTextFile source(KvTest::missingPath());
    DealerDirectory directory;
    directory.load(source);
    EXPECT_EQ(directory.size(), 0u);
    // The number 1 gets the default dealer as well, although the directory itself holds no entry
    // for it. Negative and large numbers are ordinary misses.
    for (int number : {0, 1, 12, -1, 65535}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(&directory.lookup(number), &defaultDealer());
    }
    // The id of the dealer returned need not be the number asked for: 0 gives the dealer with id
    // 1.
    EXPECT_EQ(directory.lookup(0).id, 1);
}

TEST(DealerDirectory, AFolderInPlaceOfTheFileGivesNoDealers)
{
    // The scratch file only lends its unique name; the folder is made beside it with ".d" added to
    // the path.
    ScratchFile file("");
    const std::filesystem::path folder = file.fsPath().string() + ".d";
    std::filesystem::create_directory(folder);
    DealerTextFile source(folder.u16string());
    DealerDirectory directory;
    directory.load(source);
    // ScratchFile removes just its own file, so the folder has to be removed here.
    std::filesystem::remove(folder);
    EXPECT_EQ(directory.size(), 0u);
}

// A load does not merge: 13 is in the first file only and must be gone after the second load.
TEST(DealerDirectory, LoadReplacesTheWholeContent)
{
    ScratchFile first("12;;Old;;S;C;Country;P;E;H\n13;;Gone;;S;C;Country;P;E;H\n");
    ScratchFile second("12;;New;;S;C;Country;P;E;H\n");
    DealerDirectory directory;
    DealerTextFile a(first.path());
    directory.load(a);
    EXPECT_EQ(directory.lookup(13).name, u"Gone");
    DealerTextFile b(second.path());
    directory.load(b);
    EXPECT_EQ(directory.lookup(12).name, u"New");
    EXPECT_EQ(&directory.lookup(13), &defaultDealer());

    // A missing file empties the directory too; the dealers of the load before are not kept as a
    // fallback.
    DealerTextFile none(KvTest::missingPath());
    directory.load(none);
    EXPECT_EQ(&directory.lookup(12), &defaultDealer());
}

TEST(DealerTextFile, SkipsLinesThatAreNoDealersAndEndsWithNone)
{
    ScratchFile file(kExampleFile);
    DealerTextFile source(file.path());
    source.open();
    std::vector<int> ids;
    // The walk gives the dealers in file order. 15 comes once because the first of its two lines
    // is rejected, not because the source drops duplicates.
    for (std::unique_ptr<Dealer> d = source.first(); d; d = source.next())
        ids.push_back(d->id);
    EXPECT_EQ(ids, (std::vector<int>{12, 13, 14, 15, 16, 17}));
    // Asking again after the end is allowed and keeps giving null.
    EXPECT_EQ(source.next(), nullptr);
    // A second walk starts from the top again.
    std::unique_ptr<Dealer> again = source.first();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->id, 12);
    source.close();
    // After close, first gives null instead of reading, and a second close does no harm.
    EXPECT_EQ(source.first(), nullptr) << "closed";
    source.close();
}

// parseDealerLine keeps a carriage return as data, so the source has to take the line end off
// first. In the second line, which has no homepage column, it would otherwise stick to the e-mail.
TEST(DealerTextFile, LineEndsAreNotPartOfTheLastColumn)
{
    ScratchFile file("5;;N;;S;C;Country;P;E;www.a.example\r\n6;;N;;S;C;Country;P;E\r\n");
    DealerTextFile source(file.path());
    source.open();
    std::unique_ptr<Dealer> five = source.first();
    std::unique_ptr<Dealer> six = source.next();
    source.close();
    ASSERT_TRUE(five && six);
    EXPECT_EQ(five->homepage, u"www.a.example");
    EXPECT_EQ(six->email, u"E");
    EXPECT_EQ(six->homepage, u"");
}

// Old tools end a dealer file with a Ctrl-Z; read in text mode, as the C
// runtime reads it, nothing after that byte is a dealer.
TEST(DealerTextFile, CtrlZEndsTheFile)
{
    // In the case with the byte inside a line, the part before it already has its eight separators
    // and an e-mail, so 6 is a dealer although its homepage is lost. The "Ctrl-Z first" bytes are
    // split into two literals because the digit 5 would otherwise be read as part of the hex
    // escape.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> ids;
    } cases[] = {
        {"Ctrl-Z after the last line", "5;;A;;S;C;Country;P;E;H\r\n6;;B;;S;C;Country;P;E;H\r\n\x1A", {5, 6}},
        {"Ctrl-Z line between two dealers", "5;;A;;S;C;Country;P;E;H\r\n\x1A\r\n6;;B;;S;C;Country;P;E;H\r\n", {5}},
        {"Ctrl-Z inside a line: its start counts", "5;;A;;S;C;Country;P;E;H\r\n6;;B;;S;C;Country;P;E\x1A;H\r\n7;;C;;S;C;Country;P;E;H\r\n", {5, 6}},
        {"Ctrl-Z first", "\x1A" "5;;A;;S;C;Country;P;E;H\r\n", {}},
        {"Ctrl-Z right after a carriage return", "5;;A;;S;C;Country;P;E;H\r\x1A\n6;;B;;S;C;Country;P;E;H\n", {5}},
        {"no Ctrl-Z", "5;;A;;S;C;Country;P;E;H\r\n6;;B;;S;C;Country;P;E;H", {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFile file(c.bytes);
        DealerTextFile source(file.path());
        source.open();
        std::vector<int> ids;
        for (std::unique_ptr<Dealer> d = source.first(); d; d = source.next())
            ids.push_back(d->id);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(source.next(), nullptr);
        // A second walk reads up to the Ctrl-Z again.
        std::vector<int> again;
        for (std::unique_ptr<Dealer> d = source.first(); d; d = source.next())
            again.push_back(d->id);
        EXPECT_EQ(again, c.ids);
        source.close();
    }

    // Through the directory, as initialize loads it.
    ScratchFile file("5;;A;;S;C;Country;P;E;H\r\n\x1A\r\n6;;B;;S;C;Country;P;E;H\r\n");
    DealerTextFile source(file.path());
    DealerDirectory directory;
    directory.load(source);
    EXPECT_EQ(directory.lookup(5).name, u"A");
    // Dealer 6 stands behind the Ctrl-Z, so the directory never receives it.
    EXPECT_EQ(&directory.lookup(6), &defaultDealer());
}

TEST(DealerTextFile, RestOfAnOverlongLineIsReadAsTheNextLine)
{
    // The first piece is a dealer whose homepage is cut; the remainder, which
    // here happens to look like a dealer line, is read as a line of its own.
    std::string head = "8;;N;;S;C;Country;P;E;";
    // The head has 22 characters, so 977 letters fill the first piece up to 999. The "9" is the
    // 1000th character and begins the next piece, which then parses as dealer 9.
    std::string line = head + std::string(999 - head.size(), 'w') + "9;;R;;S;C;Country;P;E;H\n";
    ScratchFile file(line);
    DealerTextFile source(file.path());
    source.open();
    std::unique_ptr<Dealer> eight = source.first();
    std::unique_ptr<Dealer> nine = source.next();
    source.close();
    // Both pointers are read below, so the test has to stop here if either piece gave no dealer.
    ASSERT_TRUE(eight && nine);
    EXPECT_EQ(eight->homepage.size(), 999 - head.size());
    EXPECT_EQ(nine->id, 9);
    EXPECT_EQ(nine->name, u"R");
}

}  // namespace
