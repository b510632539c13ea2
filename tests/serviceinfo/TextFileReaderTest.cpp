/*
 * Runs a text file reader against real files on disk and compares what it returns with the
 * expected lines. Most cases go through two helpers: readFile writes the given bytes to a scratch
 * file and opens a reader on it, and readAll walks it from the first line until no line is left.
 * The remaining tests drive the reader directly, because the order of calls is what they check:
 * open comes before reading, firstLine may be called again to rewind, and close is allowed once
 * per open.
 */
#include "serviceinfo/TextFileReader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/KvException.h"
#include "serviceinfo/DealerTestFiles.h"

using namespace KvCom;
using KvTest::ScratchFile;

namespace {

// An empty optional marks the end of the text, so an empty file gives an empty vector. The walk
// starts with firstLine and so covers the whole text wherever the reader stood before.
std::vector<KvString> readAll(TextFileReader& reader)
{
    std::vector<KvString> lines;
    for (std::optional<KvString> line = reader.firstLine(); line; line = reader.nextLine())
        lines.push_back(*line);
    return lines;
}

std::vector<KvString> readFile(const std::string& bytes)
{
    ScratchFile file(bytes);
    TextFileReader reader(file.path());
    reader.open();
    std::vector<KvString> lines = readAll(reader);
    reader.close();
    return lines;
}

TEST(TextFileReader, SplitsLinesAtEitherLineEnd)
{
    struct Case { const char* what; std::string bytes; std::vector<KvString> lines; };
    // A CR LF pair comes back as a single "\n", and a last line without a line end comes back
    // without one. Ctrl-Z cuts the text in mid-line: "a\r\nb\x1A\r\nc\n" gives "a\n" and "b", and
    // nothing behind the 0x1A is seen.
    const Case cases[] = {
        {"line feeds", "a;b\nc\n", {u"a;b\n", u"c\n"}},
        {"carriage return and line feed", "a;b\r\nc\r\n", {u"a;b\n", u"c\n"}},
        {"mixed, last line unterminated", "a\r\nb\nc", {u"a\n", u"b\n", u"c"}},
        {"empty lines stay lines", "\n\r\nx\n", {u"\n", u"\n", u"x\n"}},
        {"a carriage return alone is a character", "a\rb\n\r", {u"a\rb\n", u"\r"}},
        {"empty file", "", {}},
        {"Ctrl-Z ends the text", "a\r\nb\x1A\r\nc\n", {u"a\n", u"b"}},
        {"Ctrl-Z alone on a line", "a\n\x1A\nc\n", {u"a\n"}},
        {"Ctrl-Z first", "\x1A" "a\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readFile(c.bytes), c.lines);
    }
}

TEST(TextFileReader, EveryByteIsTheCharacterOfTheSameCode)
{
    std::string bytes;
    // All but the line ends and Ctrl-Z, which ends the text.
    for (int b = 1; b < 256; ++b)
        if (b != '\n' && b != '\r' && b != TextFileReader::kEndOfText)
            bytes.push_back(static_cast<char>(b));
    std::vector<KvString> lines = readFile(bytes + "\n");
    // The 252 characters and the line end stay below the piece length of 999, so they must arrive
    // as one line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], fromAscii(bytes) + u"\n");
    // The codes start at 1 and the smaller codes 10, 13 and 26 are left out, so 0xFC (252) stands
    // at index 248, four below its code.
    EXPECT_EQ(lines[0][0xFC - 4], u'\u00FC') << "0xFC must read as u-umlaut";
}

TEST(TextFileReader, LongLinesComeInPiecesOf999Characters)
{
    const std::size_t piece = TextFileReader::kPieceLength;
    // The lengths in the table are written for 999, so a changed constant stops the test here
    // instead of failing row by row.
    ASSERT_EQ(piece, 999u);
    struct Case { const char* what; std::string bytes; std::vector<std::size_t> lengths; };
    // The line end counts as one character even when the file has CR LF. 2500 characters therefore
    // split into 999, 999 and 502 plus the line end, which is 503. With 999 characters the first
    // piece is full, and "\n" follows as a piece of length 1.
    const Case cases[] = {
        {"2500 characters", std::string(2500, 'a') + "\n", {999, 999, 503}},
        {"998 characters and CR LF fit one piece", std::string(998, 'a') + "\r\nb", {999, 1}},
        {"999 characters leave the line end for the next piece", std::string(999, 'a') + "\r\nb", {999, 1, 1}},
        {"exactly 999 without line end", std::string(999, 'a'), {999}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::size_t> lengths;
        for (const KvString& line : readFile(c.bytes))
            lengths.push_back(line.size());
        EXPECT_EQ(lengths, c.lengths);
    }
}

TEST(TextFileReader, FirstLineStartsAgainFromTheTop)
{
    ScratchFile file("one\ntwo\n");
    TextFileReader reader(file.path());
    reader.open();
    EXPECT_EQ(reader.firstLine(), KvString(u"one\n"));
    EXPECT_EQ(reader.nextLine(), KvString(u"two\n"));
    EXPECT_EQ(reader.nextLine(), std::nullopt);
    // Running into the end does not clear the last line: it still is the one returned before
    // nullopt.
    EXPECT_EQ(reader.lastLine(), u"two\n");
    EXPECT_EQ(reader.firstLine(), KvString(u"one\n"));
    EXPECT_EQ(reader.nextLine(), KvString(u"two\n"));
    reader.close();
}

TEST(TextFileReader, FailuresThrowTheirOwnExceptions)
{
    TextFileReader missing(KvTest::missingPath());
    // A failed open leaves the reader unopened, so the calls after it throw the exceptions of
    // reading and closing, not the one of opening.
    EXPECT_THROW(missing.open(), TextFileOpenException);
    EXPECT_THROW(missing.firstLine(), TextFileReadException);
    EXPECT_THROW(missing.nextLine(), TextFileReadException);
    EXPECT_THROW(missing.close(), TextFileCloseException);

    ScratchFile file("x\n");
    TextFileReader reader(file.path());
    EXPECT_THROW(reader.firstLine(), TextFileReadException) << "not opened yet";
    reader.open();
    EXPECT_EQ(reader.firstLine(), KvString(u"x\n"));
    reader.close();
    EXPECT_THROW(reader.nextLine(), TextFileReadException) << "closed";
    EXPECT_THROW(reader.close(), TextFileCloseException) << "closed twice";
    try {
        reader.close();
    } catch (const TextFileCloseException& e) {
        EXPECT_EQ(KvString(e.getMessage()), u"");
    }
}

TEST(TextFileReader, ReadsAFileThatAnotherProgramHasOpenForWriting)
{
    ScratchFile file("");
    std::ofstream writer(file.fsPath(), std::ios::binary | std::ios::app);
    ASSERT_TRUE(writer.is_open());
    // The flush puts the line into the file while the writer stays open; without it the reader
    // could find the file still empty.
    writer << "7;;N;;S;C;Austria;P;E;H\n" << std::flush;

    TextFileReader reader(file.path());
    reader.open();
    EXPECT_EQ(reader.firstLine(), KvString(u"7;;N;;S;C;Austria;P;E;H\n"));
    reader.close();
}

}  // namespace
