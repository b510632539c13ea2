// The file systems of the simulated displays:
// - the slot-addressed displays (Sindra, Tobric, Pellin and type 84): files
//   both ways in blocks over the command/acknowledge link, disk space, the
//   file list, delete and rename, the line speed request, and on the newest
//   firmware (type 84 above version 256) folders, dated files, 512-byte blocks
//   and 64-bit sizes;
// - the Quenby display: documents in 512-byte blocks with their mark index.
// Settings live in the display's state under the keys below.
#ifndef KV_SIM_FILESYSTEMHANDLERS_H
#define KV_SIM_FILESYSTEMHANDLERS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/SimHandler.h"

namespace KvSim {

extern const char* const kFsFreeKey;        // "fs.free": free bytes (default 256 MiB less what is stored)
extern const char* const kFsTotalKey;       // "fs.total": the first disk space value (default 256 MiB)
extern const char* const kFsBlockKey;       // "fs.block": data bytes per block the display sends
extern const char* const kFsCancelSendKey;  // "fs.cancelsend": the display cancels after this many blocks
extern const char* const kFsBaudKey;        // "fs.baud": the line speed the display last switched to
extern const char* const kFsListSizeKey;    // "fs.listsize": the size the file list gives for every file
extern const char* const kQuenbyMaxFilesKey;  // "quenby.maxfiles": documents the Quenby display takes (16)

struct SimFile {
    Bytes data;
    Bytes dateTime;  // the seven-byte field, empty on the older firmware
    std::uint8_t attribute = 0;
};

class SlotFileSystemHandler final : public SimHandler {
public:
    const char* name() const override { return "slot-files"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override;
    bool midExchange() const override { return step != Step::Idle; }
    void sessionEnded(SimDisplay& display) override;
    std::vector<SimOption> options() const override;

    // Files by full name ("/docs/a.txt" on the newest firmware, "a.txt" before).
    const std::map<std::string, SimFile>& files() const { return stored; }
    void putFile(const std::string& name, Bytes data, Bytes dateTime = {});
    void putFolder(const std::string& name);
    bool hasFolder(const std::string& name) const;
    const std::string& currentFolder() const { return current; }

private:
    enum class Step {
        Idle, DiskConfirm, ImageHeader, ImagePackets, ImageFrame, SendName, SendAwaitBlockAck, SendAwaitSyncAck,
        SendAwaitCancelAck, ListAwaitBlockAck, ListAwaitSyncAck, NameFrame
    };
    SimMatch idle(SimDisplay& display, const std::uint8_t* data, std::size_t size);
    SimMatch nameFrame(SimDisplay& display, const std::uint8_t* data, std::size_t size);
    void nextOutgoingBlock(SimDisplay& display);
    std::string resolve(const SimDisplay& display, const std::string& name) const;
    Bytes listBody(const SimDisplay& display) const;
    std::uint64_t usedBytes() const;

    Step step = Step::Idle;
    bool armed = false;
    std::uint8_t command = 0;
    bool renameSecond = false;
    std::string renameFrom;
    SimFile incoming;
    std::string incomingName;
    Bytes outgoing;
    std::size_t outgoingAt = 0;
    long blocksSent = 0;
    bool listing = false;
    std::map<std::string, SimFile> stored;
    std::vector<std::string> folders;
    std::string current = "/";
};

struct QuenbyDocument {
    int table = 0;
    Bytes text;
    Bytes index;  // the index blocks as received
};

class QuenbyFileHandler final : public SimHandler {
public:
    const char* name() const override { return "quenby-files"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override;
    bool midExchange() const override { return step != Step::Idle; }
    void sessionEnded(SimDisplay&) override { step = Step::Idle; }
    std::vector<SimOption> options() const override;

    const std::map<std::string, QuenbyDocument>& documents() const { return stored; }

private:
    enum class Step { Idle, First, Text, Index };
    Step step = Step::Idle;
    std::string pendingName;
    QuenbyDocument pending;
    std::map<std::string, QuenbyDocument> stored;
};

}  // namespace KvSim

#endif
