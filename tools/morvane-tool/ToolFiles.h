// The tool's arguments and its local files by UTF-8 names on every platform:
// on Windows the narrow command line and C file functions speak the ANSI
// code page, so names such as "Bücher.brl" take the wide ones there.
#ifndef KV_TOOL_TOOLFILES_H
#define KV_TOOL_TOOLFILES_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace KvTool {

// The arguments after the program name, in UTF-8.
std::vector<std::string> commandArguments(int argc, char** argv);

bool localFileExists(const std::string& path);
// The C library's words for an errno value, as a message goes on: "no such
// file or folder", "permission denied", "is a directory, not a file".
std::string fileErrorText(int error);
bool isLocalDirectory(const std::string& path);
// The size of a readable file; 0 when it cannot be told.
std::uint64_t localFileSize(const std::string& path);
// Why the file cannot be read ("no such file", "is a directory, not a
// file", "permission denied"); empty when it can.
std::string localReadProblem(const std::string& path);
// Creates (or empties) the file; why that failed, or empty.
std::string localWriteProblem(const std::string& path);
std::FILE* openLocalForReading(const std::string& path);
std::FILE* openLocalForWriting(const std::string& path);
bool removeLocalFile(const std::string& path);
// Replaces a file of the new name.
bool renameLocalFile(const std::string& from, const std::string& to);

// Whether anything (a file, a folder, a link, a device) has that name.
bool localPathExists(const std::string& path);
// Makes a new empty file beside path, under a name of the tool's own that
// no file had before (it is created only where there is none, so no file
// of the user's is ever taken): its name, or empty with why in problem.
std::string createPartFile(const std::string& path, std::string& problem);
// The name createPartFile tries for the file in folder (which ends in its
// separator, or is empty) under leaf, with tag as the distinct part: the leaf
// cut to 64 bytes where a character begins, so the whole stays within a file
// name's 255 bytes.
std::string partFileCandidate(const std::string& folder, std::string leaf, unsigned tag);
// Gives the file the new name; unless replace, only where no file has it.
bool placeLocalFile(const std::string& from, const std::string& to, bool replace);

// Local files are named by Windows' rules in the Windows build.
#ifdef _WIN32
constexpr bool kWindowsLocalNames = true;
#else
constexpr bool kWindowsLocalNames = false;
#endif
// Why a file name that came from a display cannot name a local file as it
// stands (by Windows' rules as well, with windowsRules); empty when it can.
std::string localNameProblem(const std::string& name, bool windowsRules);

}  // namespace KvTool

#endif
