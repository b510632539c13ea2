// Scratch files for the dealer tests: written byte for byte, removed with the
// object. Names carry the test's name and a random part, because CTest runs
// the native cases in parallel processes.
#ifndef KV_TESTS_SERVICEINFO_DEALERTESTFILES_H
#define KV_TESTS_SERVICEINFO_DEALERTESTFILES_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "platform/Text.h"

namespace KvTest {

class ScratchFile {
public:
    explicit ScratchFile(const std::string& bytes, const char* suffix = ".csv")
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::random_device random;
        std::string name = std::string("kv-") + (info ? info->name() : "test") + "-" +
                           std::to_string(random()) + suffix;
        for (char& c : name)
            if (c == '/')
                c = '_';
        where = std::filesystem::temp_directory_path() / name;
        std::ofstream out(where, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~ScratchFile()
    {
        std::error_code ignored;
        std::filesystem::remove(where, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    KvCom::KvString path() const { return where.u16string(); }
    const std::filesystem::path& fsPath() const { return where; }

private:
    std::filesystem::path where;
};

// A path in the temporary folder that names no file.
inline KvCom::KvString missingPath()
{
    std::random_device random;
    return (std::filesystem::temp_directory_path() / ("kv-missing-" + std::to_string(random()) + ".csv"))
        .u16string();
}

}  // namespace KvTest

#endif
