/*
 * Implements the scratch folders and plain stream helpers with which tests prepare and inspect
 * files. A CurrentDirectoryScope belongs after the TempDir it enters, so that it is destroyed
 * first and leaves the folder before that is removed.
 */
#include "TestFiles.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace KvTest {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    // Shared by all instances, so two folders made at the same clock tick still get different
    // names.
    static std::atomic<unsigned> counter{0};
    fs::path base = fs::temp_directory_path();
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("kvtest-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::error_code error;
        // True only for a folder newly made; an existing one or an error moves on to the next
        // number.
        if (fs::create_directory(candidate, error)) {
            root = fromPath(candidate);
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir()
{
    std::error_code error;
    // The error code form does not throw for file system errors, which a destructor must not let
    // out.
    fs::remove_all(toPath(root), error);
}

KvCom::KvString TempDir::file(const char16_t* name) const
{
    return fromPath(toPath(root) / toPath(name));
}

KvCom::KvString TempDir::file(const char16_t* folder, const char16_t* name) const
{
    return fromPath(toPath(root) / toPath(folder) / toPath(name));
}

// The old folder is saved before the change.
CurrentDirectoryScope::CurrentDirectoryScope(const KvCom::KvString& folder) : previous(fs::current_path())
{
    fs::current_path(toPath(folder));
}

CurrentDirectoryScope::~CurrentDirectoryScope()
{
    std::error_code error;
    fs::current_path(previous, error);
}

void writeBytes(const KvCom::KvString& name, const std::string& bytes)
{
    std::ofstream out(toPath(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream failed, so this covers both steps.
    if (!out)
        throw std::runtime_error("cannot prepare " + KvCom::toUtf8(name));
}

std::string readBytes(const KvCom::KvString& name)
{
    std::ifstream in(toPath(name), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + KvCom::toUtf8(name));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const KvCom::KvString& name)
{
    std::error_code error;
    return fs::exists(toPath(name), error);
}

}  // namespace KvTest
