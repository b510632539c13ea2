// files: listing, folders and transfers of the files on the display.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

#include "DisplayText.h"
#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolTerminal.h"
#include "TransferWatch.h"
#include "commands/Commands.h"
#include "filetransfer/FileTransferStrategy.h"
#include "platform/KvException.h"
#include "platform/KvFile.h"

using nlohmann::json;
using KvCom::KvException;
using KvCom::KvString;

namespace KvTool {

namespace {

// Lists, renames, deletes and copies files on a display, and makes folders there, through the
// Session it is handed. On displays with folders a typed name is first made whole from the root,
// and an entry is looked up by listing its parent folder and comparing full names; other displays
// get the name as typed. Transfers run under a TransferWatch, and a cancelled one is turned into
// an exception so that it ends the way a failed one does. Requests that cannot work are refused
// with a ToolFailure, which carries the exit code and the message. addFileCommands ties the
// handlers to their command-line options.
constexpr std::size_t kTableFilingNameLength = 8;
constexpr std::size_t kSlotNameLength = 64;

// The result has 19 characters for a four-digit year, as in "2024-03-07 09:05:00"; cmdFilesList
// prints 19 dashes for an undated entry so that the columns stay level.
std::string entryTime(const KvCom::DeviceFileEntry& e)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02d", e.year, e.month, e.day, e.hour, e.minute, e.second);
    return text;
}

// The display's listing, owned here.
struct FileListing {
    // The list holds plain pointers and the destructor deletes them, also when an exception cuts a
    // listing short. Pass a FileListing by reference: a copy would delete the same entries a
    // second time.
    KvCom::DeviceFileList entries;
    ~FileListing()
    {
        for (KvCom::DeviceFileEntry* e : entries)
            delete e;
    }
};

// Displays with folders take names from the root: where the display stands
// is not known to a tool that has just started, so every name is made whole.
std::string rooted(const std::string& name)
{
    // An empty name becomes "/" and "books/" becomes "/books". The size test in the loop below
    // keeps the root itself from being trimmed to nothing.
    std::string whole = name.empty() || name[0] != '/' ? "/" + name : name;
    while (whole.size() > 1 && whole.back() == '/')
        whole.pop_back();
    return whole;
}

std::string parentFolder(const std::string& rootedName)
{
    // "/books/a.txt" is cut at 6 and gives "/books"; "/a.txt" is cut at 0, where substr would give
    // an empty string, so the root is returned by name.
    std::size_t cut = rootedName.find_last_of('/');
    return cut == 0 || cut == std::string::npos ? "/" : rootedName.substr(0, cut);
}

// Builds the failure without throwing it, so that the throw stands visibly in the caller.
ToolFailure noFolders(Session& s)
{
    return ToolFailure{kDeviceError, "the " + modelName(s.device()) + " on " + s.portName() +
                                         " keeps no folders; give a plain file name"};
}

// The name a file has on the display, from what the user typed.
std::string displayName(Session& s, const std::string& name)
{
    // What this returns must be the form used for comparing with the listing as well as for the
    // request, since cmdFilesGet and cmdFilesRemove match it against fullName.
    return s.device().supportsExtendedFileTransfer() ? rooted(name) : name;
}

// On displays with folders this also moves the display's current folder and leaves it there, which
// is why the handlers pass whole names afterwards. An empty folder stands for the root. Displays
// without folders accept only the empty string here.
void listFolder(Session& s, const std::string& folder, FileListing& listing)
{
    ToolDevice& d = s.device();
    if (d.supportsExtendedFileTransfer())
        d.changeFolder(KvCom::fromUtf8(folder.empty() ? std::string("/") : rooted(folder)).c_str());
    else if (!folder.empty())
        throw noFolders(s);
    d.sendFileList(&listing.entries);
}

// Names go to the display in the computer's ANSI code page, and what it
// cannot hold would come out as "?": such a name is refused before anything
// is sent.
void requireDisplayCharacters(const std::string& name)
{
    // The name goes to ANSI and back, and the result must equal the start. The ANSI buffer allows
    // two bytes for each character plus the terminator.
    const KvString wide = KvCom::fromUtf8(name);
    std::vector<char> ansi(wide.size() * 2 + 2);
    std::vector<char16_t> back(wide.size() + 2);
    const bool converted = KvCom::wideToAnsi(ansi.data(), wide.c_str(), static_cast<int>(ansi.size())) > 0 &&
                           KvCom::ansiToWide(back.data(), ansi.data(), static_cast<int>(back.size())) > 0;
    // Comparing the whole strings also catches a character that was silently replaced by a similar
    // one, which the conversion's return value alone need not show.
    if (converted && KvString(back.data()) == wide)
        return;
    std::string missing;
    // The whole name has failed, so each character now makes the same round trip alone to find out
    // which ones to name in the message.
    for (char16_t c : wide) {
        const char16_t one[2] = {c, 0};
        char out[4] = {};
        char16_t again[2] = {};
        if (KvCom::wideToAnsi(out, one, 4) <= 0 || KvCom::ansiToWide(again, out, 2) <= 0 || again[0] != c) {
            const std::string shown = utf8(KvString(1, c));
            // A character that occurs twice in the name is reported once.
            if (missing.find(shown) == std::string::npos)
                missing += (missing.empty() ? "" : " ") + shown;
        }
    }
    // If every character passed alone, the list is empty and the message falls back to a general
    // reason.
    throw ToolFailure{kUsageError, "the display cannot hold the name \"" + name + "\": " +
                                       (missing.empty() ? std::string("it does not fit its character set")
                                                        : "no " + missing + " in its character set") +
                                       "; nothing was sent"};
}

enum class EntryKind { Missing, File, Folder, NoParent };

// What the display holds under a whole name, from the listing of its folder.
EntryKind entryKind(Session& s, const std::string& rootedName)
{
    // The root has no parent whose listing could show it, so it is answered without asking the
    // display.
    if (rootedName == "/")
        return EntryKind::Folder;
    FileListing listing;
    try {
        // Failing to enter the parent folder is an answer here, not an error: the catch below
        // turns it into NoParent, while other exceptions go on to the caller.
        listFolder(s, parentFolder(rootedName), listing);
    } catch (const KvCom::CannotChangeToDirectoryException&) {
        return EntryKind::NoParent;
    }
    // The comparison is exact, including upper and lower case, and needs the leading "/" that
    // rooted puts on the name.
    for (const KvCom::DeviceFileEntry* e : listing.entries)
        if (utf8(e->fullName) == rootedName)
            return e->type == 2 ? EntryKind::Folder : EntryKind::File;
    return EntryKind::Missing;
}

// Displays without folders take plain names only: a "/" would become part
// of the name, or be refused half-way.
void requirePlainName(Session& s, const std::string& name)
{
    if (name.find('/') != std::string::npos)
        throw ToolFailure{kUsageError, "the " + modelName(s.device()) + " on " + s.portName() +
                                           " keeps no folders: \"" + name +
                                           "\" cannot be a name there (give a plain file name); nothing was sent"};
}

// The lengths the displays' name fields hold, checked before the name is sent.
void requireNameFits(ToolDevice& d, const std::string& name)
{
    // The one display that files by table keeps names in a field of nine
    // bytes with its terminator.
    if (d.usesTableNumber() && name.size() > kTableFilingNameLength)
        throw ToolFailure{kUsageError, "names on the " + modelName(d) + " have at most " +
                                           std::to_string(kTableFilingNameLength) + " characters; \"" + name +
                                           "\" has " + std::to_string(name.size()) + " (give a shorter NAME)"};
    // The other families take names of up to 64 characters after leading
    // blanks; the newest, with folders, checks its whole names itself.
    std::size_t start = name.find_first_not_of(" \t");
    std::size_t length = start == std::string::npos ? 0 : KvCom::fromUtf8(name.substr(start)).size();
    if (!d.usesTableNumber() && !d.supportsExtendedFileTransfer() && length > kSlotNameLength)
        throw ToolFailure{kUsageError, "names on the " + modelName(d) + " have at most " +
                                           std::to_string(kSlotNameLength) + " characters; \"" + name + "\" has " +
                                           std::to_string(length) + " (give a shorter NAME)"};
}

// Where a file goes on a display with folders: the whole name asked for, or
// into the folder it names (ending in "/", or a folder that is there) under
// leafName. The display would take a file into a folder that is not there
// and lose it from every listing, so that is refused, as is a name that is
// a folder. existing tells whether a file of that name is there already.
std::string placeOnDisplay(Session& s, std::string name, bool intoFolder, const std::string& leafName,
                           const char* notDone, bool* existing = nullptr)
{
    EntryKind kind = entryKind(s, name);
    if (intoFolder || kind == EntryKind::Folder) {
        const bool folderThere = kind == EntryKind::Folder;
        name = (name == "/" ? std::string() : name) + "/" + leafName;
        kind = folderThere ? entryKind(s, name) : EntryKind::NoParent;
    }
    if (kind == EntryKind::NoParent) {
        const std::string folder = parentFolder(name);
        throw ToolFailure{kDeviceError, "there is no folder \"" + folder + "\" on the display (make it with "
                                        "\"files mkdir -p " + folder + "\"); nothing was " + notDone};
    }
    if (kind == EntryKind::Folder)
        throw ToolFailure{kDeviceError, "\"" + name + "\" is a folder on the display; nothing was " + notDone};
    if (existing)
        *existing = kind == EntryKind::File;
    return name;
}

int cmdFilesList(Session& s, const std::string& folder)
{
    FileListing listing;
    listFolder(s, folder, listing);
    json files = json::array();
    for (const KvCom::DeviceFileEntry* e : listing.entries) {
        // The older displays keep no time; their fields are all zero.
        bool dated = e->year != 0 || e->month != 0 || e->day != 0;
        files.push_back({{"name", utf8(e->fullName)}, {"folder", utf8(e->folder)}, {"size", e->size},
                         {"type", e->type}, {"folderEntry", e->type == 2},
                         {"modified", dated ? json(entryTime(*e)) : json(nullptr)}});
        if (!s.options.json)
            std::cout << (e->type == 2 ? "d " : "- ") << std::string(12 - std::min<std::size_t>(12, std::to_string(e->size).size()), ' ')
                      << e->size << "  " << (dated ? entryTime(*e) : std::string(19, '-')) << "  " << shownText(e->fullName) << "\n";
    }
    if (s.options.json)
        std::cout << json{{"files", files}}.dump(2) << "\n";
    else if (files.empty())
        std::cout << "no files\n";
    return kOk;
}

int cmdFilesMakeFolder(Session& s, const std::string& path, bool parents)
{
    requireDisplayCharacters(path);
    ToolDevice& d = s.device();
    if (!d.supportsExtendedFileTransfer())
        throw noFolders(s);
    confirm(s.options, "Make the folder \"" + rooted(path) + "\"" + (parents ? " (and the missing ones above it)" : "") +
                           " on the " + modelName(d) + " on " + s.portName() + "?");
    d.makeFolder(KvCom::fromUtf8(rooted(path)).c_str(), parents);
    return kOk;
}

int cmdFilesDf(Session& s)
{
    std::uint64_t first = 0, freeSpace = 0;
    s.device().sendDiskSpace(first, freeSpace);
    print(s.options, json{{"first", first}, {"free", freeSpace}},
          // The newest family's first value is its capacity; what the older
          // families' means the protocol does not say, so it is named by its place.
          {{s.device().supportsExtendedFileTransfer() ? "capacity" : "first value of the display's answer",
            std::to_string(first) + (s.device().supportsExtendedFileTransfer() ? " (" + humanBytes(first) + ")" : "")},
           {"free", std::to_string(freeSpace) + " (" + humanBytes(freeSpace) + ")"}});
    return kOk;
}

int cmdFilesRemove(Session& s, const std::string& name)
{
    std::string whole = displayName(s, name);
    // Folders are not files to the display: it answers "not found".
    if (s.device().supportsExtendedFileTransfer() && whole != "/") {
        FileListing listing;
        listFolder(s, parentFolder(whole), listing);
        for (const KvCom::DeviceFileEntry* e : listing.entries)
            if (e->type == 2 && utf8(e->fullName) == whole)
                throw ToolFailure{kUsageError, "\"" + whole + "\" is a folder; the display removes files only"};
    }
    confirm(s.options, "Delete \"" + whole + "\" from the " + modelName(s.device()) + " on " + s.portName() + "?");
    s.device().deleteFile(KvCom::fromUtf8(whole).c_str());
    return kOk;
}

int cmdFilesMove(Session& s, const std::string& from, std::string to)
{
    // As with put, a name ending in "/" is a folder to move the file into.
    const bool intoFolder = !to.empty() && to.back() == '/';
    requireDisplayCharacters(intoFolder ? to + baseName(from) : to);
    ToolDevice& d = s.device();
    std::string source = displayName(s, from);
    if (d.supportsExtendedFileTransfer()) {
        to = placeOnDisplay(s, rooted(to), intoFolder, baseName(source), "renamed");
    } else {
        requirePlainName(s, from);
        requirePlainName(s, to);
    }
    requireNameFits(d, to);
    confirm(s.options, "Rename \"" + source + "\" to \"" + to + "\" on the " + modelName(d) + " on " + s.portName() + "?");
    d.renameFile(KvCom::fromUtf8(source).c_str(), KvCom::fromUtf8(to).c_str());
    std::cerr << "files mv: " << source << " -> " << to << "\n";
    return kOk;
}


// Where a fetched file goes: LOCAL as given, or the display's name for it
// (alone, or in the folder LOCAL names), which must be a safe name here.
std::string localTarget(const std::string& name, const std::string& local)
{
    if (!local.empty() && !isLocalDirectory(local))
        return local;
    std::string leaf = name;
    while (!leaf.empty() && leaf.back() == '/')
        leaf.pop_back();
    leaf = baseName(leaf);
    const std::string problem = localNameProblem(leaf, kWindowsLocalNames);
    if (!problem.empty())
        throw ToolFailure{kUsageError, "the display's name \"" + shownUtf8(leaf) +
                                           "\" cannot be the local file's name: " + problem +
                                           "; give LOCAL, the name to write it under; nothing was fetched"};
    if (local.empty())
        return leaf;
    const bool separated = local.back() == '/' || (kWindowsLocalNames && local.back() == '\\');
    return local + (separated ? "" : "/") + leaf;
}

// A file of the user's is replaced only on purpose: with --force, or when
// the one at the terminal says so.
bool mayReplace(const std::string& local, bool force)
{
    if (!localPathExists(local))
        return false;
    if (force)
        return true;
    if (!stdinIsTerminal())
        throw ToolFailure{kUsageError, "\"" + local + "\" is there already and was kept; nothing was fetched "
                                       "(--force replaces it)"};
    std::cerr << "Replace the local file \"" << local << "\"? [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer) || (answer != "y" && answer != "Y" && answer != "yes"))
        throw ToolFailure{kUsageError, "\"" + local + "\" was kept; nothing was fetched"};
    return true;
}

int cmdFilesGet(Session& s, std::string name, std::string local, bool force)
{
    // The local side is settled before the display is asked anything.
    local = localTarget(name, local);
    const bool replace = mayReplace(local, force);
    ToolDevice& d = s.device();
    name = displayName(s, name);
    // The transfer needs the size the display lists for the file.
    std::uint64_t size = 0;
    bool found = false;
    {
        FileListing listing;
        listFolder(s, d.supportsExtendedFileTransfer() ? parentFolder(name) : std::string(), listing);
        for (const KvCom::DeviceFileEntry* e : listing.entries)
            if (utf8(e->fullName) == name) {
                if (e->type == 2)
                    throw ToolFailure{kUsageError, "\"" + name + "\" is a folder"};
                size = e->size;
                found = true;
            }
    }
    if (!found)
        throw ToolFailure{kDeviceError, "\"" + name + "\" is not in the display's file list"};
    // The file is written under a new name of its own and put in place only
    // when complete, so that a failed or cancelled transfer leaves nothing
    // behind and touches no other file.
    std::string problem;
    const std::string partial = createPartFile(local, problem);
    if (partial.empty())
        throw ToolFailure{kUsageError, "cannot write " + local + ": " + problem};
    try {
        TransferWatch watch(d, name);
        d.sendFile(KvCom::fromUtf8(name).c_str(), KvCom::fromUtf8(partial).c_str(), size, &watch);
        if (watch.wasCancelled())
            throw KvCom::TransmissionCanceledByUserException(KvString(u"morvane-tool -- transfer cancelled"));
        watch.complete(size);
    } catch (const KvCom::ErrorInProtocolException& e) {
        removeLocalFile(partial);
        if (KvString(e.getMessage()).find(KvCom::kMoreThanExpectedText) == KvString::npos)
            throw;
        throw ToolFailure{kDeviceError, "the display sent more than the " + std::to_string(size) +
                                            " bytes its file list gives for \"" + name +
                                            "\"; the fetch was stopped and nothing was kept"};
    } catch (...) {
        removeLocalFile(partial);
        throw;
    }
    if (!placeLocalFile(partial, local, replace)) {
        removeLocalFile(partial);
        if (!replace && localPathExists(local))
            throw ToolFailure{kUsageError, "\"" + local + "\" appeared during the fetch and was kept; nothing "
                                           "was written (--force replaces it)"};
        throw ToolFailure{kDeviceError, "cannot write \"" + local + "\""};
    }
    return kOk;
}

int cmdFilesPut(Session& s, const std::string& local, std::string name, int table, int attribute)
{
    // A name ending in "/" is a folder to put the file into, as cp takes it.
    const bool intoFolder = !name.empty() && name.back() == '/';
    // Every character the display's name will hold, checked before it is asked anything.
    requireDisplayCharacters(name.empty() || intoFolder ? name + baseName(local) : name);
    ToolDevice& d = s.device();
    // "/" alone stands for the one place a display without folders has.
    if (!d.supportsExtendedFileTransfer() && name != "/")
        requirePlainName(s, name);
    if (name.empty() || (intoFolder && !d.supportsExtendedFileTransfer()))
        name = baseName(local);
    bool replacing = false;
    if (d.supportsExtendedFileTransfer()) {
        bool existing = false;
        name = placeOnDisplay(s, rooted(name), intoFolder, baseName(local), "written", &existing);
        replacing = existing;
    }
    requireNameFits(d, name);
    confirm(s.options, "Copy \"" + local + "\" onto the " + modelName(d) + " on " + s.portName() + " as \"" + name + "\"" +
                           (replacing ? " (replacing the file of that name)" : "") + "?");
    {
        TransferWatch watch(d, name);
        d.receiveFile(KvCom::fromUtf8(local).c_str(), KvCom::fromUtf8(name).c_str(), table, attribute, &watch);
        if (watch.wasCancelled())
            throw KvCom::TransmissionCanceledByUserException(KvString(u"morvane-tool -- transfer cancelled"));
        watch.complete(localFileSize(local));
    }
    std::cerr << "files put: " << name << (replacing ? " (replaced the file of that name)" : "") << "\n";
    return kOk;
}
}  // namespace

void addFileCommands(CLI::App& app, CommandLine& line)
{
    Arguments& values = line.arguments;
    CLI::App* filesCommand = app.add_subcommand("files", "files on the display");
    filesCommand->require_subcommand(1);
    CLI::App* filesLs = filesCommand->add_subcommand("ls", "list the files (of one folder)");
    filesLs->add_option("FOLDER", values.fileA, "only the files of this folder");
    choose(filesLs, line, [](Session& s, const Arguments& a) { return cmdFilesList(s, a.fileA); });
    choose(filesCommand->add_subcommand("df", "disk space"), line,
           [](Session& s, const Arguments&) { return cmdFilesDf(s); });
    CLI::App* filesMkdir = filesCommand->add_subcommand("mkdir", "make a folder (displays with folders; asks first)");
    filesMkdir->add_option("FOLDER", values.fileA, "folder from the root, for example /books/novels")->required();
    filesMkdir->add_flag("-p,--parents", values.parents, "make the missing folders above it too; no error if it exists");
    choose(filesMkdir, line, [](Session& s, const Arguments& a) { return cmdFilesMakeFolder(s, a.fileA, a.parents); });
    CLI::App* filesRm = filesCommand->add_subcommand("rm", "delete a file (asks first)");
    filesRm->add_option("NAME", values.fileA, "name on the display")->required();
    choose(filesRm, line, [](Session& s, const Arguments& a) { return cmdFilesRemove(s, a.fileA); });
    CLI::App* filesMv = filesCommand->add_subcommand("mv", "rename a file; a NEW ending in \"/\" moves it into that folder under its own name (asks first)");
    filesMv->add_option("OLD", values.fileA, "name on the display")->required();
    filesMv->add_option("NEW", values.fileB, "new name")->required();
    choose(filesMv, line, [](Session& s, const Arguments& a) { return cmdFilesMove(s, a.fileA, a.fileB); });
    CLI::App* filesGet = filesCommand->add_subcommand("get", "copy a file from the display");
    filesGet->add_option("NAME", values.fileA, "name on the display")->required();
    filesGet->add_option("LOCAL", values.fileB, "local file (default: the name's last part)");
    filesGet->add_flag("-f,--force", values.force, "replace a local file of that name (otherwise kept)");
    choose(filesGet, line, [](Session& s, const Arguments& a) { return cmdFilesGet(s, a.fileA, a.fileB, a.force); });
    CLI::App* filesPut = filesCommand->add_subcommand("put", "copy a file onto the display (asks first)");
    filesPut->add_option("LOCAL", values.fileA, "local file")->required()->check(existingLocalFile());
    filesPut->add_option("NAME", values.fileB, "name on the display (default: the local name)");
    filesPut->add_option("--table", values.tableNumber, "table number, for displays that file by table")->capture_default_str();
    filesPut->add_option("--attribute", values.attribute, "attribute byte")->check(CLI::Range(0, 255))->capture_default_str();
    choose(filesPut, line, [](Session& s, const Arguments& a) {
        return cmdFilesPut(s, a.fileA, a.fileB, a.tableNumber, a.attribute);
    });
}

}  // namespace KvTool
