// Real files for the file wrapper's tests, on either build: a fresh folder
// below the system's temporary folder per test, and ways to prepare files that
// do not go through the code under test.
#ifndef KV_TESTS_PLATFORM_TESTFILES_H
#define KV_TESTS_PLATFORM_TESTFILES_H

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Clock.h"
#include "platform/KvException.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace KvTest {

// The platform's form of a name and back.
std::filesystem::path toPath(const KvCom::KvString& name);
KvCom::KvString fromPath(const std::filesystem::path& path);

// Removed with everything in it when the test ends.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const KvCom::KvString& path() const { return root; }
    KvCom::KvString file(const char16_t* name) const;
    KvCom::KvString file(const char16_t* folder, const char16_t* name) const;

private:
    KvCom::KvString root;
};

// Makes the folder the current one for the scope (names without a folder).
class CurrentDirectoryScope {
public:
    explicit CurrentDirectoryScope(const KvCom::KvString& folder);
    ~CurrentDirectoryScope();
    CurrentDirectoryScope(const CurrentDirectoryScope&) = delete;
    CurrentDirectoryScope& operator=(const CurrentDirectoryScope&) = delete;

private:
    std::filesystem::path previous;
};

void writeBytes(const KvCom::KvString& name, const std::string& bytes);
std::string readBytes(const KvCom::KvString& name);
bool exists(const KvCom::KvString& name);

// Platform calls, so that the preparation does not share the code under test.
bool setLastWriteTimeUtc(const KvCom::KvString& name, const KvCom::SystemTime& utc);
bool setFileLength(const KvCom::KvString& name, std::uint64_t length);
bool ansiCodePageIsWindows1252();

// The message of the exception of class E that f throws; a failure of the
// test when f throws nothing or another class.
template <class E, class F>
std::string messageOf(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return KvCom::toUtf8(e.getMessage());
    } catch (const KvCom::KvException& e) {
        ADD_FAILURE() << "another class was thrown: " << KvCom::toUtf8(e.getMessage());
        return "<another class>";
    }
    ADD_FAILURE() << "nothing was thrown";
    return "<nothing thrown>";
}

}  // namespace KvTest

#endif
