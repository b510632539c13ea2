// The fault matrix of the file transfers, both ways, of every family: a file
// that went in is whole on the display, a file that came out is whole on the
// computer, and a transfer that failed leaves no part of a file behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "FaultRig.h"
#include "sim/FileSystemHandlers.h"

namespace KvTest {
namespace {

using namespace KvCom;

// The version tells apart displays that share a type number: three entries have type 0x74, and the
// two with 0x54 differ as 2 and 300. newest() and the deletion test in exchanges() read it, so a
// changed number also changes the set of cases.
const Profile kPellin2000{"Pellin 2000", 0x74, 0, false};
const Profile kPellin2005{"Pellin 2005", 0x74, 1, false};
const Profile kPellin20010{"Pellin 20010", 0x74, 2, false};
const Profile kKvBrlOs20010{"KvBrlOs 20010", 0x54, 2, false};
const Profile kKvBrlOsHid{"KvBrlOs HID", 0x54, 300, true};
const Profile kQuenby{"Quenby", 144, 0, false};

const std::vector<Failure> kTransferFailures = {
    failure<CannotReadFromPortException>(), failure<CannotWriteToPortException>(),
    failure<WrongCommandConfirmedException>(), failure<ErrorInProtocolException>(),
    failure<ErrorOnDeviceException>(), failure<FileNotFoundOnDeviceException>(),
    failure<FileAlreadyExitsOnDeviceException>(), failure<NotEnoughMemoryException>(),
    failure<TransmissionCanceledByUserException>(), failure<WrongStreamSize>(),
};

// Both conditions are needed: type 0x54 also occurs with version 2, which keeps the short file
// size and the plain names. Version 300 passes, 2 does not.
bool newest(const Profile& p) { return p.type == 0x54 && p.version > 256; }

// Two blocks of the family: 78-byte packets into the slot displays, 80 or
// 512 bytes a block out of them, 512-byte blocks to the Quenby display.
std::size_t fileSize(const Profile& p) { return newest(p) || p.type == kQuenby.type ? 520 : 120; }

Bytes content(const Profile& p)
{
    Bytes bytes(fileSize(p));
    // Byte i is 7i + 3 modulo 256: 3, 10, 17, up to 255 at i = 36, then 6. As 7 is odd, no value
    // recurs within 256 bytes, so a byte moved by fewer places than that shows in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
    return bytes;
}

// The Quenby display takes text only.
Bytes text(const Profile& p)
{
    Bytes bytes(fileSize(p));
    // A newline replaces the letter at 60, 121, 182 and so on. The letters do not start over after
    // it: i = 61 gives j, since 61 modulo 26 is 9, so the lines differ from each other.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i % 61 == 60 ? '\n' : 'a' + i % 26);
    return bytes;
}

// The run and its check both build the name from r.runs, so they agree without passing it on. The
// faulted run stores in1.txt and the one after it in2.txt, so a file left by the first cannot be
// taken for the result of the second.
std::string targetName(const Rig& r) { return "in" + std::to_string(r.runs) + ".txt"; }

// The key under which the simulated file system holds a file: "/in1.txt" for the newest family,
// "in1.txt" otherwise. The device calls get the name without the slash.
std::string storedName(const Profile& p, const std::string& name) { return newest(p) ? "/" + name : name; }

Exchange fileIntoDisplay(const Profile& p)
{
    Exchange e;
    e.name = "file to the display";
    e.profile = p;
    e.prepare = [p](Rig& r) { r.folder.write("source.txt", content(p)); };
    e.run = [](Rig& r) {
        r.device->receiveFile(r.folder.path("source.txt").c_str(), fromAscii(targetName(r)).c_str(), 0, 1, nullptr);
    };
    e.delivered = [p](Rig& r, bool) {
        const auto& files = r.display->handler<KvSim::SlotFileSystemHandler>()->files();
        auto it = files.find(storedName(p, targetName(r)));
        ASSERT_NE(it, files.end()) << "reported as stored";
        // The shortened form goes first to give a readable message; as it cuts long content, the
        // full comparison after it decides.
        EXPECT_EQ(brief(it->second.data), brief(content(p)));
        EXPECT_EQ(it->second.data, content(p)) << "reported as stored whole";
    };
    e.failures = kTransferFailures;
    // Answers come in two reads (acknowledgement, then the frame it announces):
    // a line that dies between them costs both.
    e.reads = 2;
    return e;
}

Exchange fileFromDisplay(const Profile& p)
{
    Exchange e;
    e.name = "file from the display";
    e.profile = p;
    e.prepare = [p](Rig& r) {
        r.display->handler<KvSim::SlotFileSystemHandler>()->putFile(storedName(p, "out.bin"), content(p));
    };
    e.run = [p](Rig& r) {
        r.device->sendFile(u"out.bin", r.folder.path("got" + std::to_string(r.runs) + ".bin").c_str(),
                           fileSize(p), nullptr);
    };
    e.delivered = [p](Rig& r, bool) {
        const std::string name = "got" + std::to_string(r.runs) + ".bin";
        const std::vector<std::string> names = r.folder.names();
        ASSERT_NE(std::find(names.begin(), names.end(), name), names.end()) << "reported as fetched";
        EXPECT_EQ(r.folder.read(name), content(p)) << "reported as fetched whole";
    };
    e.leftBehind = [](Rig& r) {
        // The set-up of this exchange puts its file on the display and nothing into the scratch
        // folder, so a name found there after a failure was left by the transfer.
        EXPECT_EQ(r.folder.names(), std::vector<std::string>{}) << "a failed transfer leaves a file";
    };
    e.failures = kTransferFailures;
    // Answers come in two reads (acknowledgement, then the frame it announces):
    // a line that dies between them costs both.
    e.reads = 2;
    return e;
}

Exchange documentIntoQuenby(const Profile& p)
{
    Exchange e;
    e.name = "document to the display";
    e.profile = p;
    e.prepare = [p](Rig& r) { r.folder.write("source.txt", text(p)); };
    e.run = [](Rig& r) {
        r.device->receiveFile(r.folder.path("source.txt").c_str(), fromAscii("doc" + std::to_string(r.runs)).c_str(),
                              2, 0, nullptr);
    };
    e.delivered = [p](Rig& r, bool) {
        const auto& documents = r.display->handler<KvSim::QuenbyFileHandler>()->documents();
        auto it = documents.find("doc" + std::to_string(r.runs));
        ASSERT_NE(it, documents.end()) << "reported as stored";
        EXPECT_EQ(it->second.text, text(p)) << "reported as stored whole";
        EXPECT_EQ(it->second.table, 2);
    };
    e.failures = kTransferFailures;
    e.failures.push_back(failure<MaxNumberOfFilesLoadedException>());
    // Each block's acknowledgement may be garbled once and repeated.
    e.reads = 2;
    return e;
}

Exchange fileList(const Profile& p)
{
    Exchange e;
    e.name = "file list";
    e.profile = p;
    e.prepare = [p](Rig& r) {
        auto* files = r.display->handler<KvSim::SlotFileSystemHandler>();
        files->putFile(storedName(p, "a.txt"), Bytes(3, 'a'));
        files->putFile(storedName(p, "b.bin"), Bytes(300, 'b'));
    };
    e.run = [](Rig& r) {
        DeviceFileList list;
        int count = 0;
        // The list holds raw pointers that this function must delete. Entries added before a
        // failure are freed first, and the bare throw passes on the same exception, whose class
        // the matrix compares with e.failures.
        try {
            count = r.device->sendFileList(&list);
        } catch (...) {
            for (DeviceFileEntry* entry : list)
                delete entry;
            throw;
        }
        r.numbers = {count};
        for (DeviceFileEntry* entry : list) {
            r.text += KvString(entry->fileName) + u":" + fromAscii(std::to_string(entry->size)) + u";";
            delete entry;
        }
    };
    e.delivered = [](Rig& r, bool) {
        EXPECT_EQ(r.numbers, std::vector<long long>{2});
        EXPECT_EQ(toUtf8(r.text), "a.txt:3;b.bin:300;") << "a list reported whole";
    };
    e.failures = kTransferFailures;
    e.reads = 2;
    return e;
}

Exchange deletion(const Profile& p)
{
    Exchange e;
    e.name = "file deletion";
    e.profile = p;
    e.run = [p](Rig& r) {
        // Placed in run, not in prepare, because run happens again after the faulted attempt and
        // needs a file to delete each time, even if the first attempt removed it.
        r.display->handler<KvSim::SlotFileSystemHandler>()->putFile(storedName(p, "old.txt"), Bytes(3, 'o'));
        r.device->deleteFile(u"old.txt");
    };
    e.delivered = [p](Rig& r, bool) {
        EXPECT_EQ(r.display->handler<KvSim::SlotFileSystemHandler>()->files().count(storedName(p, "old.txt")), 0u)
            << "reported as deleted";
    };
    e.failures = kTransferFailures;
    e.reads = 2;
    return e;
}

std::vector<Exchange> exchanges()
{
    std::vector<Exchange> all;
    // The builders capture the profile by value, because the loop variable refers to a temporary
    // list that is gone when the lambdas run. Five displays give three exchanges each, four of
    // them also a deletion, and the Quenby display one: 20 together.
    for (const Profile& p : {kPellin2000, kPellin2005, kPellin20010, kKvBrlOs20010, kKvBrlOsHid}) {
        all.push_back(fileIntoDisplay(p));
        all.push_back(fileFromDisplay(p));
        all.push_back(fileList(p));
        // The base generation deletes nothing.
        if (p.version > 0)
            all.push_back(deletion(p));
    }
    all.push_back(documentIntoQuenby(kQuenby));
    return all;
}

class FileTransferFaults : public ::testing::TestWithParam<Exchange> {};

TEST_P(FileTransferFaults, EndsTypedInTimeWithoutHalfFiles)
{
    runFaultMatrix(GetParam());
}

// The test names come from profile and exchange name together, and GoogleTest requires them to be
// unique in a suite, so two exchanges of one profile need different names.
INSTANTIATE_TEST_SUITE_P(Matrix, FileTransferFaults, ::testing::ValuesIn(exchanges()), exchangeName);

}  // namespace
}  // namespace KvTest
