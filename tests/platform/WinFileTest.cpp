/*
 * Runs WinFile on real files through its whole life: opening by quoted or plain name, reading,
 * writing, reading lines, asking for the size, erasing and destroying. Contents are prepared and
 * inspected with the KvTest helpers, so an error in WinFile cannot hide itself. Failures are
 * checked through messageOf, which fixes both the exception class and its exact text. The blocks
 * inside tests matter, because leaving one destroys the WinFile before the file is examined or
 * changed by other means.
 */
#include "platform/KvFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"

using namespace KvCom;
using KvTest::messageOf;

namespace {

std::string text(const KvString& s) { return toUtf8(s); }

std::vector<std::uint8_t> bytesOf(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

// Collects what is left from the current position until a read returns 0 or less. The small chunk
// forces several reads for longer contents; "payload" fills it exactly, so the end shows only in
// the next call.
std::string readAll(WinFile& file)
{
    std::string out;
    std::uint8_t chunk[7];
    for (int n; (n = file.readBuffer(chunk, sizeof chunk)) > 0;)
        out.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(n));
    return out;
}

TEST(WinFile, OpenFailureNamesTheFileAsPassed)
{
    KvTest::TempDir dir;
    // Names without a folder, such as the empty one or a lone quote, are then looked up in the
    // temporary folder and not wherever the tests were started.
    KvTest::CurrentDirectoryScope here(dir.path());
    const KvString missing = dir.file(u"missing.bin");
    const KvString noFolder = dir.file(u"no-such-folder", u"x.bin");
    struct Case { const char* name; KvString passed; int mode; std::string expected; };
    // The message repeats the name with the quotes it was passed with, although the file is looked
    // up without them. An empty name leaves two spaces in a row.
    const Case cases[] = {
        {"plain", missing, FileModeRead, "WinFile::WinFile -- Cannot open file " + text(missing) + " in read-Mode."},
        {"quoted", u"\"" + missing + u"\"", FileModeRead,
         "WinFile::WinFile -- Cannot open file \"" + text(missing) + "\" in read-Mode."},
        {"leading quote only", u"\"" + missing, FileModeRead,
         "WinFile::WinFile -- Cannot open file \"" + text(missing) + " in read-Mode."},
        {"write into a missing folder", u"\"" + noFolder + u"\"", FileModeWrite,
         "WinFile::WinFile -- Cannot open file \"" + text(noFolder) + "\" in write-Mode."},
        {"one quote, kept as the name", u"\"", FileModeRead, "WinFile::WinFile -- Cannot open file \" in read-Mode."},
        {"two quotes, an empty name", u"\"\"", FileModeRead,
         "WinFile::WinFile -- Cannot open file \"\" in read-Mode."},
        {"empty", u"", FileModeWrite, "WinFile::WinFile -- Cannot open file  in write-Mode."},
        {"a folder", dir.path(), FileModeRead, "WinFile::WinFile -- Cannot open file " + text(dir.path()) + " in read-Mode."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor runs inside the lambda, so its exception ends up in messageOf.
        EXPECT_EQ(messageOf<CannotOpenFileException>([&] { WinFile f(c.passed.c_str(), c.mode); }), c.expected);
    }
    // A null name is reported just like an empty one.
    EXPECT_EQ(messageOf<CannotOpenFileException>([] { WinFile f(nullptr, FileModeRead); }),
              "WinFile::WinFile -- Cannot open file  in read-Mode.");
    // A failed open for writing must not leave the missing folder or the file behind.
    EXPECT_FALSE(KvTest::exists(noFolder));
}

TEST(WinFile, EnclosingQuotesAreNotPartOfTheName)
{
    KvTest::TempDir dir;
    const KvString name = dir.file(u"image.hex");
    KvTest::writeBytes(name, "payload");
    // The three spellings lead to the same file, the one with only a leading quote included, and
    // getFileName gives the bare name for each.
    for (const KvString& passed : {name, u"\"" + name + u"\"", u"\"" + name}) {
        SCOPED_TRACE(text(passed));
        WinFile f(passed.c_str(), FileModeRead);
        EXPECT_EQ(text(f.getFileName()), text(name));
        EXPECT_EQ(readAll(f), "payload");
    }

    const KvString created = dir.file(u"created.bin");
    {
        WinFile f((u"\"" + created + u"\"").c_str(), FileModeWrite);
        EXPECT_EQ(f.writeBuffer(reinterpret_cast<const std::uint8_t*>("ok"), 2), 2);
    }
    EXPECT_EQ(KvTest::readBytes(created), "ok");
}

// A single character is too short to be a quoted name, so removing quotes must leave it alone. The
// name has no folder, hence the change of the current one.
TEST(WinFile, OneCharacterNameIsUsedAsItStands)
{
    KvTest::TempDir dir;
    KvTest::CurrentDirectoryScope here(dir.path());
    KvTest::writeBytes(dir.file(u"x"), "one");
    WinFile f(u"x", FileModeRead);
    EXPECT_EQ(text(f.getFileName()), "x");
    EXPECT_EQ(readAll(f), "one");
}

TEST(WinFile, WriteCreatesOrTruncatesAndReadReturnsWhatWasWritten)
{
    KvTest::TempDir dir;
    const KvString name = dir.file(u"data.bin");
    // Longer than the new content, so that bytes left by a missing truncation would show in the
    // size and in the final comparison.
    KvTest::writeBytes(name, std::string(100, 'z'));
    // The length is given because the text starts with a zero byte, at which a plain construction
    // would stop. The 17 bytes include the literal's own terminating zero as the last one.
    const std::string content("\x00\x01\xFF\r\n:10000000\n\x7F", 17);
    {
        WinFile f(name.c_str(), FileModeWrite);
        EXPECT_EQ(f.getSize(), 0u) << "an existing file is truncated";
        std::vector<std::uint8_t> bytes = bytesOf(content);
        EXPECT_EQ(f.writeBuffer(bytes.data(), 10), 10);
        // Continues where the first write ended: 17 - 10 leaves 7 bytes.
        EXPECT_EQ(f.writeBuffer(bytes.data() + 10, static_cast<int>(bytes.size()) - 10), 7);
        EXPECT_EQ(f.writeBuffer(bytes.data(), 0), 0);
        EXPECT_EQ(f.getSize(), 17u) << "the size is seen while the file is open";
    }
    EXPECT_EQ(KvTest::readBytes(name), content);

    WinFile f(name.c_str(), FileModeRead);
    EXPECT_EQ(f.getSize(), 17u);
    std::uint8_t buffer[32];
    // The filler shows below that a read of 5 bytes does not touch the sixth.
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(f.readBuffer(buffer, 5), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), content.substr(0, 5));
    EXPECT_EQ(buffer[5], 0xEE);
    EXPECT_EQ(f.readBuffer(buffer, 0), 0);
    // Asking for more than is left is no error: 17 - 5 gives 12 bytes, and only the call after
    // that returns 0.
    EXPECT_EQ(f.readBuffer(buffer, 32), 12) << "the rest of the file";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 12), content.substr(5));
    EXPECT_EQ(f.readBuffer(buffer, 32), 0) << "end of the file";
}

TEST(WinFile, ReadersShareTheFile)
{
    KvTest::TempDir dir;
    const KvString name = dir.file(u"shared.bin");
    KvTest::writeBytes(name, "abc");
    WinFile first(name.c_str(), FileModeRead);
    // Opened while the first reader still has the file. Each object keeps its own position, so
    // both read the content from the start.
    WinFile second(name.c_str(), FileModeRead);
    EXPECT_EQ(readAll(first), "abc");
    EXPECT_EQ(readAll(second), "abc");
}

TEST(WinFile, OperationsTheModeForbidsThrowWithTheirTexts)
{
    KvTest::TempDir dir;
    const KvString name = dir.file(u"mode.bin");
    KvTest::writeBytes(name, "line\n");
    const std::string shown = text(name);
    std::uint8_t buffer[8] = {};
    struct Case {
        const char* name;
        int mode;
        // Each row brings its own call, because the expected exception class is a template
        // argument and cannot be stored as data.
        std::function<std::string(WinFile&)> run;
        std::string expected;
    };
    // The row that opens for reading has to stay first. The rows share one file, and opening it
    // for writing empties it, after which the read of 5 bytes at the end of the loop would find
    // nothing.
    const Case cases[] = {
        {"write to a file opened for reading", FileModeRead,
         [&](WinFile& f) { return messageOf<CannotWriteToFileException>([&] { f.writeBuffer(buffer, 1); }); },
         "WinFile::writeBuffer --  Can't write to file " + shown + ". File is opened readonly."},
        {"read a file opened for writing", FileModeWrite,
         [&](WinFile& f) { return messageOf<CannotReadFromFileException>([&] { f.readBuffer(buffer, 1); }); },
         "WinFile::readBuffer --  Can't read from file " + shown + ". File is opened with writeonly-flag."},
        {"read a line of a file opened for writing", FileModeWrite,
         [&](WinFile& f) { return messageOf<CannotReadFromFileException>([&] { f.getLine(buffer, 8); }); },
         "WinFile::getLine --  Can't read from file " + shown + ". Error occured while reading."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WinFile f(name.c_str(), c.mode);
        EXPECT_EQ(c.run(f), c.expected);
        // The object stays usable after the failure.
        if (c.mode == FileModeRead)
            EXPECT_EQ(f.readBuffer(buffer, 8), 5);
        else
            EXPECT_EQ(f.writeBuffer(buffer, 2), 2);
    }
}

TEST(WinFile, AfterEraseEveryOperationReportsTheFileAsErased)
{
    for (int mode : {FileModeRead, FileModeWrite}) {
        SCOPED_TRACE(mode == FileModeRead ? "read mode" : "write mode");
        // Made anew for each mode, since the first pass erases its file.
        KvTest::TempDir dir;
        const KvString name = dir.file(u"gone.bin");
        KvTest::writeBytes(name, "data");
        WinFile f(name.c_str(), mode);
        // A result other than 0 means success. The object lives on without a file, and that state
        // is what the calls below examine.
        EXPECT_NE(f.erase(), 0);
        EXPECT_FALSE(KvTest::exists(name));

        const std::string erased = " --  File " + text(name) + " was erased.";
        std::uint8_t buffer[8] = {};
        // That the file was erased is reported before any conflict with the mode: in read mode
        // this write gives the erased text and not the one about a readonly file.
        EXPECT_EQ(messageOf<FileNotFoundException>([&] { f.writeBuffer(buffer, 1); }), "WinFile::writeBuffer" + erased);
        EXPECT_EQ(messageOf<FileNotFoundException>([&] { f.readBuffer(buffer, 1); }), "WinFile::readBuffer" + erased);
        EXPECT_EQ(messageOf<FileNotFoundException>([&] { f.getLine(buffer, 8); }), "WinFile::getLine" + erased);
        EXPECT_EQ(messageOf<FileNotFoundException>([&] { f.getSize(); }), "WinFile::getSize" + erased);
        // A second erase throws and does not merely return 0.
        EXPECT_EQ(messageOf<FileNotFoundException>([&] { f.erase(); }), "WinFile::erase" + erased);
    }
}

TEST(WinFile, DestroyingAnErasedFileLeavesOtherFilesOpen)
{
    // The system hands the freed handle to the next open; closing it a second
    // time would cut off that other file.
    KvTest::TempDir dir;
    const KvString other = dir.file(u"other.bin");
    KvTest::writeBytes(other, "still readable");
    // Held by pointer so that the test can destroy it at a chosen moment, after the next file is
    // opened and before that is read.
    auto erased = std::make_unique<WinFile>(dir.file(u"erased.bin").c_str(), FileModeWrite);
    erased->erase();
    WinFile next(other.c_str(), FileModeRead);
    erased.reset();
    EXPECT_EQ(readAll(next), "still readable");
}

TEST(WinFile, GetLineStoresUpToAndIncludingTheLineFeed)
{
    struct Case { const char* name; std::string content; int size; std::vector<std::string> lines; };
    // The size is the number of bytes that may be stored, with none set aside for a terminator.
    // With size 2, "abc\n" comes as "ab" and then "c\n": a long line is continued by the next call
    // and nothing is dropped.
    const Case cases[] = {
        {"no line feed, large buffer", "ab", 100, {"ab"}},
        {"no line feed, size 1", "ab", 1, {"a", "b"}},
        {"two lines", "a\nb\n", 100, {"a\n", "b\n"}},
        {"carriage return is kept", ":00\r\n:01", 100, {":00\r\n", ":01"}},
        {"line longer than the buffer", "abc\n", 2, {"ab", "c\n"}},
        {"empty lines", "\n\nx", 10, {"\n", "\n", "x"}},
        {"empty file", "", 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KvTest::TempDir dir;
        const KvString name = dir.file(u"lines.txt");
        KvTest::writeBytes(name, c.content);
        WinFile f(name.c_str(), FileModeRead);
        std::vector<std::string> lines;
        // One byte more than getLine is told about, so that the check at index n stays inside the
        // buffer when a line fills it.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.size) + 1);
        // The bound keeps a getLine that never reports the end from looping forever; the longest
        // case needs four calls.
        for (int guard = 0; guard < 20; ++guard) {
            std::fill(buffer.begin(), buffer.end(), 0xEE);
            int n = f.getLine(buffer.data(), c.size);
            ASSERT_GE(n, 0);
            ASSERT_LE(n, c.size);
            EXPECT_EQ(buffer[static_cast<std::size_t>(n)], 0xEE) << "no terminator is added";
            // Zero means the end of the file only. An empty line still returns 1, for its line
            // feed.
            if (n == 0)
                break;
            lines.emplace_back(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(WinFile, GetLineAndReadBufferShareOnePosition)
{
    KvTest::TempDir dir;
    const KvString name = dir.file(u"mixed.txt");
    KvTest::writeBytes(name, "head\nbody");
    WinFile f(name.c_str(), FileModeRead);
    std::uint8_t buffer[16];
    // The position must not move either, as the next call still gets the whole first line.
    EXPECT_EQ(f.getLine(buffer, 0), 0) << "size 0 reads nothing";
    // "head\n" is 5 bytes. Had getLine taken more from the file than it returned, the read below
    // would miss part of "body".
    EXPECT_EQ(f.getLine(buffer, 16), 5);
    EXPECT_EQ(f.readBuffer(buffer, 16), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "body");
}

TEST(WinFile, SizesBeyondThirtyTwoBitsAreRefused)
{
    KvTest::TempDir dir;
    const KvString name = dir.file(u"huge.bin");
    KvTest::writeBytes(name, "");
    // Sparse: takes no room on disk.
    ASSERT_TRUE(KvTest::setFileLength(name, 0x100000000ull + 16));
    {
        // The block closes this reader before the file gets its next length.
        WinFile f(name.c_str(), FileModeRead);
        // The low 32 bits of this length are 16, so a size that was simply cut would pass for that
        // of a tiny file. An exception is required instead.
        EXPECT_EQ(messageOf<CannotReadFileSizeException>([&] { f.getSize(); }),
                  "WinFile::getSize --  Can't detect size of file " + text(name) + ".");
    }

    ASSERT_TRUE(KvTest::setFileLength(name, 0xFFFFFFFFull));
    WinFile largest(name.c_str(), FileModeRead);
    // The largest size that fits has all 32 bits set. It must be returned as a real size and not
    // be mistaken for a mark of failure.
    EXPECT_EQ(largest.getSize(), 0xFFFFFFFFu);
}

}  // namespace
