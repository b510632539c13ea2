// Files the Windows suites load from the build tree, found from the folder
// of the running test program (the library one level above the suites).
#ifndef KV_TESTS_SUPPORT_WIN32_PROGRAMFOLDER_H
#define KV_TESTS_SUPPORT_WIN32_PROGRAMFOLDER_H

#include <windows.h>

#include <string>

namespace KvTest {

// The path of a file named relative to the test program's folder.
inline std::wstring besideTestProgram(const wchar_t* relative)
{
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dir(exe);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    return dir + relative;
}

}  // namespace KvTest

#endif
