// Whole files through the device object to a simulated display of each
// family and back.
#include <gtest/gtest.h>

#include "FileTransferFixture.h"
#include "device/MorvaneDevice.h"
#include "platform/KvException.h"
#include "../maintenance/Outcome.h"

using namespace KvCom;
using KvSim::Bytes;
using KvSim::SimFault;
using KvTest::LocalFolder;
using KvTest::outcomeOf;
using KvTest::SimulatedDisplay;

namespace {

// Whole files go through MorvaneDevice to a simulated display and come back, and the result is
// compared byte by byte. The rows of the family table choose the display by type and version, say
// whether its port may change speed and give the name under which it keeps the file. The tests
// send, fetch and list for each row, then cut the line during a fetch. Quenby has its own test,
// which checks the stored document directly.
struct Family {
    const char* what;
    std::uint8_t type;
    int version;
    bool speedChange;
    std::string storedName;
};

// The last two rows differ by one version number, 256 and 257, yet belong to different protocols.
// The newest family stores "rt.bin" as "/rt.bin", although the calls use the plain name.
const Family kFamilies[] = {
    {"2000", 0x74, 0, false, "rt.bin"},
    {"2005", 0x78, 1, false, "rt.bin"},
    {"20010 at 115200", 0x05, 2, true, "rt.bin"},
    {"type 84 with the 20010 protocol", 0x54, 256, true, "rt.bin"},
    {"newest family", 0x54, 257, true, "/rt.bin"},
};

TEST(FileRoundTrip, OneMegabyteThereAndBack)
{
    const Bytes content = KvTest::randomBytes(1 << 20, 42);
    for (const Family& f : kFamilies) {
        SimulatedDisplay d(f.type, f.version, f.speedChange ? KvTest::speedChangingPort() : KvSim::SimPortOptions{});
        MorvaneDevice device(3u);
        LocalFolder local;
        local.write("up.bin", content);
        device.receiveFile(local.path("up.bin").c_str(), u"rt.bin", 0, 1, nullptr);
        ASSERT_EQ(d.files().files().count(f.storedName), 1u) << f.what;
        EXPECT_TRUE(d.files().files().at(f.storedName).data == content) << f.what;

        device.sendFile(u"rt.bin", local.path("down.bin").c_str(), content.size(), nullptr);
        EXPECT_TRUE(local.read("down.bin") == content) << f.what;

        DeviceFileList list;
        EXPECT_EQ(device.sendFileList(&list), 1) << f.what;
        // The conditional keeps the test from indexing a list that does not hold exactly one
        // entry.
        EXPECT_EQ(list.size() == 1 ? list[0]->size : 0, content.size()) << f.what;
        // The list holds raw pointers that the caller has to delete.
        for (DeviceFileEntry* e : list)
            delete e;
        if (f.speedChange) {
            // The display itself must be back at 19200 after the last operation, not just the
            // port.
            EXPECT_EQ(d.sim().state().number(KvSim::kFsBaudKey, 0), 19200) << f.what;
        }
    }
}

TEST(FileRoundTrip, QuenbyKeepsTheWholeDocument)
{
    SimulatedDisplay d(144, 0);
    MorvaneDevice device(3u);
    Bytes text = KvTest::randomBytes(1 << 20, 43);
    // The display finds the end of the text at its 0x03.
    for (auto& b : text)
        if (b == 0x03)
            b = 0x04;
    LocalFolder local;
    local.write("doc.txt", text);
    device.receiveFile(local.path("doc.txt").c_str(), u"doc", 2, 0, nullptr);
    ASSERT_EQ(d.documents().documents().count("doc"), 1u);
    EXPECT_TRUE(d.documents().documents().at("doc").text == text);
    EXPECT_EQ(d.documents().documents().at("doc").table, 2);
}

TEST(FileRoundTrip, FetchThatFailsHalfwayLeavesNoFile)
{
    for (const Family& f : kFamilies) {
        SimulatedDisplay d(f.type, f.version, f.speedChange ? KvTest::speedChangingPort() : KvSim::SimPortOptions{});
        MorvaneDevice device(3u);
        // The file is put straight into the display, so no upload uses up part of the 50,000 after
        // which the line fails.
        d.files().putFile(f.storedName, KvTest::randomBytes(100000, 44));
        d.clearTrace();
        // The line goes dead in the middle of the file.
        d.sim().addFault(SimFault::disconnectAfter(50000));
        LocalFolder local;
        auto outcome =
            outcomeOf([&] { device.sendFile(u"rt.bin", local.path("half.bin").c_str(), 100000, nullptr); });
        EXPECT_TRUE(outcome.failed) << f.what;
        EXPECT_FALSE(local.exists("half.bin")) << f.what << ": " << outcome.message;
    }
}

// A name of n characters, different from its neighbours.
KvString nameOfLength(std::size_t n)
{
    static const char16_t letters[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    KvString name;
    for (std::size_t i = 0; i < n; ++i)
        name += letters[(i + n) % (sizeof letters / sizeof letters[0] - 1)];
    return name;
}

// Every length a target name may have crosses the header and the name frames
// as it is, whatever command its length bytes also spell; the empty name and
// one more than the family keeps are refused before the file is offered.
TEST(FileRoundTrip, NamesOfEveryLength)
{
    struct Limit {
        Family family;
        std::size_t longest;
    } limits[] = {
        {kFamilies[0], 64}, {kFamilies[1], 64}, {kFamilies[2], 64}, {kFamilies[3], 64}, {kFamilies[4], 260},
    };
    for (const Limit& l : limits) {
        const Family& f = l.family;
        SimulatedDisplay d(f.type, f.version, f.speedChange ? KvTest::speedChangingPort() : KvSim::SimPortOptions{});
        MorvaneDevice device(3u);
        LocalFolder local;
        for (std::size_t n = 1; n <= l.longest; ++n) {
            SCOPED_TRACE(std::string(f.what) + ", name of " + std::to_string(n) + " characters");
            const KvString name = nameOfLength(n);
            const Bytes content = KvTest::randomBytes(1 + n % 90, static_cast<std::uint32_t>(n));
            local.write("up.bin", content);
            auto put = outcomeOf([&] { device.receiveFile(local.path("up.bin").c_str(), name.c_str(), 0, 1, nullptr); });
            ASSERT_FALSE(put.failed) << put.message;
            const std::string stored = (f.storedName[0] == '/' ? "/" : "") + toUtf8(name);
            ASSERT_EQ(d.files().files().count(stored), 1u);
            EXPECT_TRUE(d.files().files().at(stored).data == content);
            auto get = outcomeOf(
                [&] { device.sendFile(name.c_str(), local.path("down.bin").c_str(), content.size(), nullptr); });
            ASSERT_FALSE(get.failed) << get.message;
            EXPECT_TRUE(local.read("down.bin") == content);
        }
        d.clearTrace();
        const std::size_t files = d.files().files().size();
        local.write("up.bin", Bytes{1, 2, 3});
        for (const KvString& name : {KvString(), nameOfLength(l.longest + 1)}) {
            auto refused =
                outcomeOf([&] { device.receiveFile(local.path("up.bin").c_str(), name.c_str(), 0, 1, nullptr); });
            EXPECT_TRUE(refused.is<IllegalTargetFileNameException>()) << f.what << ": " << refused.message;
        }
        // The families that raise the line speed may do so first; the put
        // itself (its disk space question) never starts.
        EXPECT_EQ(d.trace().find("> 25"), std::string::npos) << f.what;
        EXPECT_EQ(d.files().files().size(), files) << f.what;
    }
}

TEST(FileRoundTrip, QuenbyDocumentNamesOfEveryLength)
{
    SimulatedDisplay d(144, 0);
    d.sim().state().setNumber(KvSim::kQuenbyMaxFilesKey, 100);
    MorvaneDevice device(3u);
    LocalFolder local;
    local.write("doc.txt", KvTest::textBytes("a short text"));
    for (std::size_t n = 1; n <= 8; ++n) {
        SCOPED_TRACE("name of " + std::to_string(n) + " characters");
        const KvString name = nameOfLength(n);
        auto put = outcomeOf([&] { device.receiveFile(local.path("doc.txt").c_str(), name.c_str(), 1, 0, nullptr); });
        ASSERT_FALSE(put.failed) << put.message;
        ASSERT_EQ(d.documents().documents().count(toUtf8(name)), 1u);
        EXPECT_TRUE(d.documents().documents().at(toUtf8(name)).text == KvTest::textBytes("a short text"));
    }
    d.clearTrace();
    auto refused = outcomeOf([&] { device.receiveFile(local.path("doc.txt").c_str(), nameOfLength(9).c_str(), 1, 0, nullptr); });
    EXPECT_TRUE(refused.is<IllegalTargetFileNameException>()) << refused.message;
    EXPECT_EQ(d.sim().trace().toDisplay(), Bytes());
}

}  // namespace
