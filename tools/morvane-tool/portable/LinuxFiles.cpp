#include <sys/stat.h>

#include "ToolFiles.h"

namespace KvTool {

std::vector<std::string> commandArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool localFileExists(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::FILE* openLocalForReading(const std::string& path)
{
    return std::fopen(path.c_str(), "rb");
}

bool removeLocalFile(const std::string& path)
{
    return std::remove(path.c_str()) == 0;
}

bool renameLocalFile(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace KvTool
