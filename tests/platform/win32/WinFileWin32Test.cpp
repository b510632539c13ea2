// What only the Windows build does: share modes, and names Windows refuses.
#include "platform/KvFile.h"

#include <gtest/gtest.h>

#include "../TestFiles.h"

using namespace KvCom;
using KvTest::messageOf;

namespace {

TEST(WinFileOnWindows, AFileBeingWrittenIsNotShared)
{
    KvTest::TempDir dir;
    const KvString name = dir.file(u"locked.bin");
    // The writer stays open to the end of the test; its handle is what makes both attempts below
    // fail.
    WinFile writer(name.c_str(), FileModeWrite);
    EXPECT_EQ(messageOf<CannotOpenFileException>([&] { WinFile reader(name.c_str(), FileModeRead); }),
              "WinFile::WinFile -- Cannot open file " + toUtf8(name) + " in read-Mode.");
    SystemTime t;
    EXPECT_FALSE(getLocalFileTime(name.c_str(), &t)) << "it cannot be opened for shared reading";
}

TEST(WinFileOnWindows, EraseThatCannotDeleteStillCountsAsErased)
{
    KvTest::TempDir dir;
    const KvString name = dir.file(u"held.bin");
    KvTest::writeBytes(name, "x");
    // Two readers can have the file open together. This one stays open during f.erase(), so the
    // file cannot be deleted and is still there afterwards.
    WinFile other(name.c_str(), FileModeRead);
    WinFile f(name.c_str(), FileModeRead);
    EXPECT_EQ(messageOf<CannotDeleteFileException>([&] { f.erase(); }),
              "WinFile::erase --  Can't delete file " + toUtf8(name) + ".");
    EXPECT_TRUE(KvTest::exists(name));
    // f counts as erased although the file exists, so this message describes the object's state
    // and not the disk.
    EXPECT_EQ(messageOf<FileNotFoundException>([&] { f.getSize(); }),
              "WinFile::getSize --  File " + toUtf8(name) + " was erased.");
    std::uint8_t byte = 0;
    EXPECT_EQ(other.readBuffer(&byte, 1), 1) << "the other reader's handle is untouched";
}

TEST(WinFileOnWindows, AQuoteIsNoValidName)
{
    KvTest::TempDir dir;
    KvTest::CurrentDirectoryScope here(dir.path());
    // Write mode would create a missing file, so the failure comes from the name: Windows does not
    // allow a quote in one.
    EXPECT_EQ(messageOf<CannotOpenFileException>([] { WinFile f(u"\"", FileModeWrite); }),
              "WinFile::WinFile -- Cannot open file \" in write-Mode.");
}

}  // namespace
