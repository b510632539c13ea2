// Reference host: loads ServiceBytes.dll the way the resident display driver
// does, hands it a dealer file and a port-access function that logs every
// call, asks for the service information of one port and prints the record.
// It knows nothing of the library but its exports and record layout.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "HostInterface.h"

namespace {

using namespace HostInterface;

// The exports together with the module they point into. The pointers are valid only while the
// module is loaded, so both are cleared together after unloading.
struct Library : Exports {
    HMODULE module = nullptr;
};

// The settings of one run. A value of -1 for delayMs or closeAfterMs means that the matching
// library call is not made at all, which differs from 0.
struct Options {
    std::wstring dll = L"ServiceBytes.dll";
    std::wstring dealers;
    std::wstring port;
    int language = 0x0409;
    int delayMs = -1;
    int answer = 1;
    int closeAfterMs = -1;
    DWORD waitMs = 30 * 60 * 1000;
    bool getOnly = false;
    bool defaultDealer = false;
    bool reread = false;
    bool reload = false;
};

void out(const std::wstring& text)
{
    // The first call only measures, the second converts into a buffer of that size. The length is
    // passed explicitly, so no terminating zero is counted or written. Empty text gives size 0 and
    // prints nothing.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size, nullptr,
                            nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    // Flushed line by line, so that the log is complete up to the last step if the library hangs,
    // and stands before the output of a child process.
    std::fflush(stdout);
}

// A field the library may have left unterminated is read only up to its width.
std::wstring field(const wchar_t* text, std::size_t width)
{
    std::size_t n = 0;
    // The width is tested before the character is read; the other way round, a full field would be
    // read one past its end.
    while (n < width && text[n])
        ++n;
    return std::wstring(text, n);
}

// Takes the width from the array type, 30 for the serial number and 128 for a dealer text, so a
// call cannot name a wrong one.
template <std::size_t N>
std::wstring field(const wchar_t (&text)[N])
{
    return field(text, N);
}

// Port access calls so far, by kind: the library takes a port (1) and gives
// it back (0) in pairs, on whatever thread it works.
volatile LONG portsTaken = 0;
volatile LONG portsGivenBack = 0;

int WINAPI logPortAccess(const wchar_t* portName, int flag, int userData)
{
    const Options* options = reinterpret_cast<const Options*>(static_cast<std::intptr_t>(userData));
    int answer = options ? options->answer : 1;
    if (flag == 1)
        InterlockedIncrement(&portsTaken);
    else if (flag == 0)
        InterlockedIncrement(&portsGivenBack);
    out(L"port access: " + field(portName ? portName : L"(null)", 260) + L" " +
        (flag == 1 ? L"1 (library takes the port)" : flag == 0 ? L"0 (library gives the port back)"
                                                               : std::to_wstring(flag)) +
        L" -> " + std::to_wstring(answer) + L"\n");
    return answer;
}

void printDealer(const DealerContactBlock& d)
{
    out(L"dealerName: " + field(d.dealerName) + L"\n");
    out(L"dealerName2: " + field(d.dealerName2) + L"\n");
    out(L"dealerStreet: " + field(d.dealerStreet) + L"\n");
    out(L"dealerCity: " + field(d.dealerCity) + L"\n");
    out(L"dealerCountry: " + field(d.dealerCountry) + L"\n");
    out(L"dealerPhoneLine: " + field(d.dealerPhoneLine) + L"\n");
    out(L"dealerEmailLine: " + field(d.dealerEmailLine) + L"\n");
    out(L"dealerHomepageLine: " + field(d.dealerHomepageLine) + L"\n");
}

void printRecord(const ServiceBytesRecord& r)
{
    out(L"hasSerialNumber: " + std::to_wstring(r.hasSerialNumber) + L"\n");
    out(L"serialNumber: " + field(r.serialNumber) + L"\n");
    out(L"hasNextMaintenance: " + std::to_wstring(r.hasNextMaintenance) + L"\n");
    out(L"nextMaintenanceText: " + field(r.nextMaintenanceText) + L"\n");
    out(L"maintenanceOverdue: " + std::to_wstring(r.maintenanceOverdue) + L"\n");
    out(L"hasDealer: " + std::to_wstring(r.hasDealer) + L"\n");
    printDealer(r.dealer);
}

// The meanings of what processServiceBytes returns. Code 0 also makes waitForReminder() return at
// once.
const wchar_t* resultMeaning(int result)
{
    switch (result) {
    case 0: return L"nothing is due";
    case 1: return L"maintenance reminder due";
    case 2: return L"age notice due";
    case 3: return L"service information was damaged and set up anew";
    default: return L"unknown result";
    }
}

// On success the module is loaded and its table complete. On failure the reason has been printed
// and lib.module is null, so the caller has nothing to free.
bool load(Library& lib, const Options& options)
{
    lib.module = LoadLibraryW(options.dll.c_str());
    if (!lib.module) {
        out(L"refhost: cannot load " + options.dll + L" (error " + std::to_wstring(GetLastError()) + L")\n");
        return false;
    }
    // Assigns only the Exports part of lib; the module handle set above stays.
    static_cast<Exports&>(lib) = exportsOf(lib.module);
    if (!lib.complete()) {
        out(L"refhost: " + options.dll + L" lacks one of the exports\n");
        FreeLibrary(lib.module);
        lib.module = nullptr;
        return false;
    }
    return true;
}

int initialize(Library& lib, const Options& options)
{
    int result = lib.initialize(options.dealers.c_str(), logPortAccess,
                                static_cast<int>(reinterpret_cast<std::intptr_t>(&options)));
    out(L"initialize: " + std::to_wstring(result) + L"\n");
    // The result is printed for the reader of the log; the callers go on whatever it is.
    return result;
}

struct WindowCount {
    DWORD process;
    int windows;
};

BOOL CALLBACK countWindow(HWND window, LPARAM data)
{
    // EnumWindows passes the address of the caller's WindowCount through unchanged.
    WindowCount* count = reinterpret_cast<WindowCount*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == count->process && IsWindowVisible(window))
        ++count->windows;
    // TRUE keeps the enumeration going; FALSE would stop it at this window.
    return TRUE;
}

// Visible top-level windows of this process: the reminder dialog or message box.
int visibleWindows()
{
    WindowCount count{GetCurrentProcessId(), 0};
    EnumWindows(countWindow, reinterpret_cast<LPARAM>(&count));
    return count.windows;
}

// After the reminder the library writes the choice back to the display on
// its reminder thread, which takes the port and gives it back. Unloading
// before that pair is complete would end the write-back in the middle (a
// port of type Other alone waits 500 ms after opening and after closing), so
// the host waits until every port taken is given back, with half a second
// for the write-back to begin and a few seconds at most in all.
void waitForPortReturn()
{
    const ULONGLONG start = GetTickCount64();
    const ULONGLONG beginWithinMs = 500;
    const ULONGLONG mostMs = 5000;
    for (;;) {
        const ULONGLONG elapsed = GetTickCount64() - start;
        const bool balanced = portsGivenBack >= portsTaken;
        if (balanced && elapsed >= beginWithinMs)
            return;
        if (elapsed >= mostMs) {
            out(L"refhost: the library still holds the port " + std::to_wstring(mostMs) + L" ms after the reminder\n");
            return;
        }
        Sleep(50);
    }
}

// The library shows its reminder on a thread of its own; the resident driver
// simply runs on. Here we wait until a window has come and gone, or the time
// is up, so that the choice is made before the program ends.
void waitForReminder(Library& lib, const Options& options, int result)
{
    if (result == 0)
        return;
    const ULONGLONG start = GetTickCount64();
    // A reminder comes after the delay; one that has not come by then and a
    // grace for the display's port work will not come.
    const ULONGLONG appearWithinMs = static_cast<ULONGLONG>(options.delayMs > 0 ? options.delayMs : 0) + 20000;
    bool shown = false;
    bool closed = false;
    for (;;) {
        const ULONGLONG elapsed = GetTickCount64() - start;
        if (!closed && options.closeAfterMs >= 0 && elapsed >= static_cast<ULONGLONG>(options.closeAfterMs)) {
            out(L"closeDialog: " + std::to_wstring(lib.closeDialog(options.port.c_str())) + L"\n");
            closed = true;
            // The reminder thread may still be on its way out of the library.
            Sleep(1000);
            waitForPortReturn();
            return;
        }
        int windows = visibleWindows();
        if (windows > 0 && !shown) {
            shown = true;
            out(L"reminder shown\n");
        }
        if (shown && windows == 0) {
            out(L"reminder closed\n");
            // Let the reminder thread store the choice before we go on.
            waitForPortReturn();
            return;
        }
        if (!shown && elapsed >= appearWithinMs) {
            out(L"refhost: no reminder appeared\n");
            return;
        }
        if (elapsed >= options.waitMs) {
            out(L"refhost: the reminder did not close within the time given\n");
            return;
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        Sleep(100);
    }
}

// Quotes an argument so that the usual Windows splitting gives it back unchanged. Backslashes are
// held back until the next character shows whether they need doubling, which is the case only
// before a quote.
std::wstring quoted(const std::wstring& argument)
{
    std::wstring q = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes 2 * 1 + 1 = 3: two stand for the backslash, the
        // third escapes the quote. Before another character the count stays.
        q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        q.push_back(c);
    }
    q.append(2 * backslashes, L'\\');
    q.push_back(L'"');
    return q;
}

// A second host process reads the display afresh, so that nothing of this
// process's use of the library can colour what it reports.
int rereadInChild(const Options& options)
{
    wchar_t self[MAX_PATH] = {};
    if (!GetModuleFileNameW(nullptr, self, MAX_PATH))
        return 1;
    // The child gets --get, so it shows no reminder, and no --reread, so it starts no further
    // process.
    std::wstring command = quoted(self) + L" --get --dll " + quoted(options.dll) + L" --language " +
                           std::to_wstring(options.language) + L" --answer " + std::to_wstring(options.answer);
    if (!options.dealers.empty())
        command += L" --dealers " + quoted(options.dealers);
    command += L" " + quoted(options.port);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it needs the string's own buffer and not
    // a constant. With no program name given, the first quoted part is the program. Handles are
    // inherited, so that the child can print to the same output.
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        out(L"refhost: cannot start " + command + L"\n");
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    // Stays 1, a failure, if the exit code cannot be read.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    // The process and its first thread come as two handles, and both must be closed.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

void usage()
{
    out(L"usage: refhost [options] PORT\n"
        L"  PORT                 COM3, or a USB HID device path\n"
        L"  --dealers FILE       dealer file given to initialize\n"
        L"  --language LANGID    language of the texts, e.g. 0x0407 (default 0x0409)\n"
        L"  --delay MS           setDelayedView before processServiceBytes\n"
        L"  --get                only getServiceBytes: no reminder\n"
        L"  --default-dealer     also print getDefaultDealer\n"
        L"  --answer N           what the port-access function returns (default 1)\n"
        L"  --close-after MS     call closeDialog that long after processServiceBytes\n"
        L"  --wait MS            longest wait for the reminder (default 30 minutes)\n"
        L"  --reread             afterwards print the record the display then holds, read\n"
        L"                       by a fresh refhost process\n"
        L"  --reload             the same, read after loading the library again in this\n"
        L"                       process, as a driver that restarts does\n"
        L"  --dll PATH           the library (default ServiceBytes.dll beside this program)\n");
}

// Returns false for a mistake, after printing it, and for --help, which prints nothing itself. In
// both cases wmain shows the usage and ends with 2.
bool parse(int argc, wchar_t** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        auto value = [&](const wchar_t* name) -> const wchar_t* {
            if (i + 1 >= argc) {
                out(std::wstring(L"refhost: ") + name + L" needs a value\n");
                return nullptr;
            }
            // Moves i onto the value, so the loop's own step then passes to the next option.
            return argv[++i];
        };
        auto number = [&](const wchar_t* name, long long& target) -> bool {
            const wchar_t* v = value(name);
            if (!v)
                return false;
            wchar_t* end = nullptr;
            // Base 0 reads the prefix: 0x0407 gives 1031, 1031 the same, and a leading zero means
            // octal, so 010 gives 8.
            target = std::wcstoll(v, &end, 0);
            // Refuses an empty value and text after the digits, as in 500ms.
            if (!*v || *end) {
                out(std::wstring(L"refhost: ") + name + L" needs a number\n");
                return false;
            }
            return true;
        };
        long long n = 0;
        if (a == L"--dealers") {
            const wchar_t* v = value(L"--dealers");
            if (!v)
                return false;
            options.dealers = v;
        } else if (a == L"--dll") {
            const wchar_t* v = value(L"--dll");
            if (!v)
                return false;
            options.dll = v;
        } else if (a == L"--language") {
            if (!number(L"--language", n))
                return false;
            options.language = static_cast<int>(n);
        } else if (a == L"--delay") {
            if (!number(L"--delay", n))
                return false;
            options.delayMs = static_cast<int>(n);
        } else if (a == L"--answer") {
            if (!number(L"--answer", n))
                return false;
            options.answer = static_cast<int>(n);
        } else if (a == L"--close-after") {
            if (!number(L"--close-after", n))
                return false;
            options.closeAfterMs = static_cast<int>(n);
        } else if (a == L"--wait") {
            if (!number(L"--wait", n))
                return false;
            options.waitMs = static_cast<DWORD>(n);
        } else if (a == L"--get") {
            options.getOnly = true;
        } else if (a == L"--default-dealer") {
            options.defaultDealer = true;
        } else if (a == L"--reread") {
            options.reread = true;
        } else if (a == L"--reload") {
            options.reload = true;
        } else if (a == L"--help" || a == L"-h") {
            // Must come after the known options, or they would be refused as unknown. A port name
            // can therefore not begin with a dash.
            return false;
        } else if (!a.empty() && a[0] == L'-') {
            out(L"refhost: unknown option " + a + L"\n");
            return false;
        } else if (options.port.empty()) {
            options.port = a;
        } else {
            out(L"refhost: only one port\n");
            return false;
        }
    }
    // --default-dealer alone needs no port, as that call takes none.
    if (options.port.empty() && !options.defaultDealer) {
        out(L"refhost: name a port\n");
        return false;
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        usage();
        return 2;
    }
    Library lib;
    if (!load(lib, options))
        return 1;
    // Comes before the other exports are used. The library is given the address of options, which
    // lives until wmain returns.
    initialize(lib, options);

    if (options.defaultDealer) {
        DealerContactBlock block{};
        lib.getDefaultDealer(&block, options.language);
        out(L"== default dealer\n");
        printDealer(block);
    }
    // Only --default-dealer was asked for, so the run ends here.
    if (options.port.empty()) {
        FreeLibrary(lib.module);
        return 0;
    }

    // The host clears the record before every call: the library leaves
    // fields it has nothing for as they are.
    ServiceBytesRecord record{};
    int result = 0;
    if (options.getOnly) {
        lib.getServiceBytes(options.port.c_str(), &record, options.language);
        out(L"== getServiceBytes " + options.port + L"\n");
    } else {
        // The delay must be set before processServiceBytes, which starts the reminder. A delay of
        // 0 is passed on too; only a negative one skips the call.
        if (options.delayMs >= 0)
            out(L"setDelayedView: " + std::to_wstring(lib.setDelayedView(options.port.c_str(), options.delayMs)) + L"\n");
        result = lib.processServiceBytes(options.port.c_str(), &record, options.language);
        out(L"== processServiceBytes " + options.port + L"\n");
        out(L"result: " + std::to_wstring(result) + L" (" + resultMeaning(result) + L")\n");
    }
    printRecord(record);

    if (!options.getOnly)
        waitForReminder(lib, options, result);

    // Unloading ends whatever reminder is still up, as when the driver stops.
    // The lines around it tell a hang in the unload from one elsewhere.
    out(L"unloading the library\n");
    FreeLibrary(lib.module);
    // Clears the handle and the pointers, which lead into unloaded code from here on.
    lib = Library();
    out(L"unloaded\n");

    if (options.reread) {
        out(L"== the display now holds\n");
        // The child's exit code becomes that of this run. When --reload is given as well, it is
        // not reached.
        return rereadInChild(options);
    }
    if (options.reload) {
        if (!load(lib, options))
            return 1;
        // The library was loaded anew, so it gets the dealer file and the access function again
        // before it is asked.
        initialize(lib, options);
        // A fresh record, so that nothing from the first call can show up as if it had been read
        // again.
        ServiceBytesRecord after{};
        lib.getServiceBytes(options.port.c_str(), &after, options.language);
        out(L"== getServiceBytes " + options.port + L" after the reminder\n");
        printRecord(after);
        FreeLibrary(lib.module);
    }
    return 0;
}
