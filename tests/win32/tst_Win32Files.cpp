// The Windows file operations on the real Win32 API, in the Windows build's tests: run under Wine by the test
// command, or on Windows itself. A table of cases; each prints PASS or FAIL, and the exit code
// counts the failures.
//
//     test_win32files                  runs every case
//     test_win32files hold <file> <ms> holds the file open without delete sharing for that long (-1: until killed)
#include "platform/win32/Win32Files.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include <windows.h>

using Win32Files::Error;

namespace {

// Set by wmain to a folder named after this process id under the temporary folder; each case gets
// its own numbered subfolder below it, and removeTree deletes the whole folder after the last
// case.
std::wstring folder; // of this run, with a separator

// Creates the file, or empties it if it exists, with no sharing, and writes every byte in one
// call; true only when the file opened and all bytes were written. longPath is applied so the
// deep-path case can use it too.
bool writeFile(const std::wstring& path, const std::string& bytes)
{
    const HANDLE file = CreateFileW(Win32Files::longPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

std::string readFile(const std::wstring& path)
{
    // Shares read, write and delete so that reading a file never conflicts with a handle a case
    // still holds, such as the Holder's read-only handle.
    const HANDLE file
        = CreateFileW(Win32Files::longPath(path).c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // No expected content equals this text, so a missing file fails every content comparison.
        return "<missing>";
    }
    // Reads at most 65536 bytes in a single call, which covers the few bytes each case writes; the
    // resize trims to what was read, so "neu" leaves three bytes.
    std::string bytes(1 << 16, '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), DWORD(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

bool exists(const std::wstring& path)
{
    // Any attributes at all, of a file or a folder, count as existing.
    return GetFileAttributesW(Win32Files::longPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The names a folder stores, as it stores them.
std::vector<std::wstring> namesIn(const std::wstring& path)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    // The "\*" pattern matches every entry; "." and ".." are skipped below, so an empty folder
    // gives an empty list.
    const HANDLE find = FindFirstFileW((Win32Files::longPath(path) + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(name);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// Deletes depth first: the entries of a folder before the folder itself, since RemoveDirectoryW
// fails on a folder that is not empty.
void removeTree(const std::wstring& path)
{
    const std::wstring full = Win32Files::longPath(path);
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    // Attributes are reset first because DeleteFileW refuses a read-only file, and the read-only
    // case leaves its target read-only.
    SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        for (const std::wstring& name : namesIn(path)) {
            removeTree(path + L"\\" + name);
        }
        RemoveDirectoryW(full.c_str());
    } else {
        DeleteFileW(full.c_str());
    }
}

// Another process that holds a file open without delete sharing, as a virus scanner or a planner's copy does.
struct Holder
{
    // Zero-initialised, so the destructor can tell from a null hProcess that no child was started
    // or that ownership was taken away, as the process case does.
    PROCESS_INFORMATION process {};

    // Starts this same executable in "hold" mode and waits up to 10 seconds for it to signal that
    // it has opened the file, so a case only starts once the file is really held. The event name
    // carries this process's id, so two test runs at once do not share it.
    Holder(const std::wstring& file, int milliseconds)
    {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        const std::wstring event = L"zla-hold-" + std::to_wstring(GetCurrentProcessId());
        // Manual reset and initially unset; only the child's SetEvent releases the wait below.
        const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
        std::wstring line
            = L"\"" + std::wstring(self) + L"\" hold \"" + file + L"\" " + std::to_wstring(milliseconds) + L" " + event;
        STARTUPINFOW startup {};
        startup.cb = sizeof(startup);
        // CreateProcessW may write into the command line, hence the writable buffer from
        // line.data() rather than a constant string.
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
            // If the child cannot open the file it exits without signalling, and this wait only
            // ends after the full 10 seconds.
            WaitForSingleObject(ready, 10000);
        }
        CloseHandle(ready);
    }
    // Ends the child even when it was told to hold forever (-1), then waits up to 5 seconds for it
    // to exit so that the file is released before the case's next step.
    ~Holder()
    {
        if (process.hProcess) {
            TerminateProcess(process.hProcess, 0);
            WaitForSingleObject(process.hProcess, 5000);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
    }
};

// The child side of Holder: the handle allows others to read but not to write or delete. The event
// is set only after the open has succeeded; a failed open returns 1 without setting it.
int hold(const std::wstring& file, int milliseconds, const std::wstring& event)
{
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return 1;
    }
    const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, event.c_str());
    SetEvent(ready);
    // A negative time sleeps forever, so only the parent's TerminateProcess ends the hold.
    Sleep(milliseconds < 0 ? INFINITE : DWORD(milliseconds));
    CloseHandle(handle);
    return 0;
}

// The steady clock is used so that changes to the wall clock cannot distort the measured waits.
long long millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Converts to UTF-8 for the printed failure messages. With a length of -1 the first call counts
// the terminating null, so L"abc" gives 4 and a string of 3 characters. The second call writes
// that null into the slot std::string keeps after its last character.
std::string narrow(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), size, nullptr, nullptr);
    return result;
}

// Each case returns what went wrong, or nothing.
struct Case
{
    const char* name;
    // Receives the case's own folder, ending in a separator, and returns an empty string on
    // success.
    std::function<std::string(const std::wstring& here)> run;
};

// Each failure ends in "; ", so several failed checks join into one message on the case's output
// line.
std::string expect(bool condition, const std::string& otherwise)
{
    return condition ? std::string() : otherwise + "; ";
}

// Run in this order by wmain, each in a fresh folder, so the names and contents a case checks are
// only its own.
const std::vector<Case> cases = {
    {"a plain replacement",
     [](const std::wstring& here) {
         writeFile(here + L"Archiv.ZIP", "alt");
         writeFile(here + L"Archiv.ZIP.a1b2c3", "neu");
         // Expects the source's contents to land under the target's name and the source to be
         // gone.
         const Error error = Win32Files::replace(here + L"Archiv.ZIP.a1b2c3", here + L"Archiv.ZIP");
         return expect(error == 0, "error " + std::to_string(error))
             + expect(readFile(here + L"Archiv.ZIP") == "neu", "target not replaced")
             + expect(!exists(here + L"Archiv.ZIP.a1b2c3"), "source left");
     }},
    {"the target held without delete sharing, released after a moment",
     [](const std::wstring& here) {
         writeFile(here + L"Archiv.ZIP", "alt");
         writeFile(here + L"Archiv.ZIP.a1b2c3", "neu");
         Holder holder(here + L"Archiv.ZIP", 700);
         const auto start = std::chrono::steady_clock::now();
         // The held target must still be replaced: the holder lets go after 700 ms, well inside
         // the call's first argument of 4000. Taking at least 300 ms shows that the file was
         // really held.
         const Error error = Win32Files::replace(here + L"Archiv.ZIP.a1b2c3", here + L"Archiv.ZIP", {4000, 20});
         const long long waited = millisecondsSince(start);
         return expect(error == 0, "error " + std::to_string(error))
             + expect(waited >= 300, "no wait: " + std::to_string(waited) + " ms; is the file held at all?")
             + expect(readFile(here + L"Archiv.ZIP") == "neu", "target not replaced");
     }},
    {"the target held and never released",
     [](const std::wstring& here) {
         writeFile(here + L"Archiv.ZIP", "alt");
         writeFile(here + L"Archiv.ZIP.a1b2c3", "neu");
         // Holds until the holder's destructor runs when this lambda returns, after all checks
         // have been made.
         Holder holder(here + L"Archiv.ZIP", -1);
         const auto start = std::chrono::steady_clock::now();
         const Error error = Win32Files::replace(here + L"Archiv.ZIP.a1b2c3", here + L"Archiv.ZIP", {1000, 20});
         const long long waited = millisecondsSince(start);
         const std::wstring reason = Win32Files::reason(error);
         // Either code is accepted for the held file. The call must give up no sooner than its
         // 1000 argument and well before 4000 ms. Both files must come through unchanged.
         return expect(error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED,
                       "error " + std::to_string(error))
             + expect(waited >= 1000 && waited < 4000, "waited " + std::to_string(waited) + " ms")
             + expect(reason.find(L"Programm") != std::wstring::npos, "reason: " + narrow(reason))
             + expect(readFile(here + L"Archiv.ZIP") == "alt", "target changed")
             + expect(readFile(here + L"Archiv.ZIP.a1b2c3") == "neu", "source lost");
     }},
    {"a read-only target is refused at once",
     [](const std::wstring& here) {
         writeFile(here + L"Archiv.ZIP", "alt");
         writeFile(here + L"Archiv.ZIP.a1b2c3", "neu");
         // A read-only target must fail with ERROR_FILE_READ_ONLY in under 500 ms, that is,
         // without the wait a held file gets.
         SetFileAttributesW((here + L"Archiv.ZIP").c_str(), FILE_ATTRIBUTE_READONLY);
         const auto start = std::chrono::steady_clock::now();
         const Error error = Win32Files::replace(here + L"Archiv.ZIP.a1b2c3", here + L"Archiv.ZIP");
         return expect(error == ERROR_FILE_READ_ONLY, "error " + std::to_string(error))
             + expect(millisecondsSince(start) < 500, "it waited")
             + expect(Win32Files::reason(error).find(L"schreibgeschützt") != std::wstring::npos, "reason")
             + expect(readFile(here + L"Archiv.ZIP") == "alt", "target changed");
     }},
    {"a target stored in other case keeps its spelling",
     [](const std::wstring& here) {
         // The target is stored in lower case but named in mixed case below; afterwards the folder
         // must hold just the stored spelling, with the new contents and no source left.
         writeFile(here + L"kobglobal.ini", "alt");
         writeFile(here + L"KOBGlobal.ini.a1b2c3", "neu");
         const Error error = Win32Files::replace(here + L"KOBGlobal.ini.a1b2c3", here + L"KOBGlobal.ini");
         const std::vector<std::wstring> names = namesIn(here);
         return expect(error == 0, "error " + std::to_string(error))
             + expect(names == std::vector<std::wstring> {L"kobglobal.ini"},
                      "names: " + (names.empty() ? std::string("none") : narrow(names.front())))
             + expect(readFile(here + L"kobglobal.ini") == "neu", "not replaced");
     }},
    {"a hidden target stays hidden",
     [](const std::wstring& here) {
         writeFile(here + L"Notiz.txt", "alt");
         writeFile(here + L"Notiz.txt.a1b2c3", "neu");
         SetFileAttributesW((here + L"Notiz.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
         // If the file system drops the attribute, the case passes without checking anything.
         if (!(GetFileAttributesW((here + L"Notiz.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN)) {
             return std::string(); // a file system without the attribute
         }
         const Error error = Win32Files::replace(here + L"Notiz.txt.a1b2c3", here + L"Notiz.txt");
         return expect(error == 0, "error " + std::to_string(error))
             + expect(GetFileAttributesW((here + L"Notiz.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN, "no longer hidden");
     }},
    {"a case-only rename of a folder",
     [](const std::wstring& here) {
         CreateDirectoryW((here + L"vitrines").c_str(), nullptr);
         writeFile(here + L"vitrines\\Vitrines.INI", "[VITRINES]");
         // The names differ only in case; the folder must then list just "Vitrines", and the file
         // inside it must survive the rename.
         const Error error = Win32Files::rename(here + L"vitrines", here + L"Vitrines");
         const std::vector<std::wstring> names = namesIn(here);
         return expect(error == 0, "error " + std::to_string(error))
             + expect(names == std::vector<std::wstring> {L"Vitrines"},
                      "names: " + (names.empty() ? std::string("none") : narrow(names.front())))
             + expect(readFile(here + L"Vitrines\\Vitrines.INI") == "[VITRINES]", "content lost");
     }},
    {"a rename onto another file is refused",
     [](const std::wstring& here) {
         writeFile(here + L"eins.eps", "1");
         writeFile(here + L"zwei.eps", "2");
         // Renaming onto an existing file must fail with ERROR_ALREADY_EXISTS and leave that
         // file's contents untouched.
         const Error error = Win32Files::rename(here + L"eins.eps", here + L"zwei.eps");
         return expect(error == ERROR_ALREADY_EXISTS, "error " + std::to_string(error))
             + expect(readFile(here + L"zwei.eps") == "2", "target changed");
     }},
    {"a path of more than 260 characters",
     [](const std::wstring& here) {
         std::wstring deep = here;
         // Each segment adds 27 characters until the path reaches 300, so the file path below is
         // well over 260 characters.
         while (deep.size() < 300) {
             deep += L"Kategorie mit langem Namen\\";
             // longPath is applied to each folder as well, since the folders themselves pass 260
             // characters.
             if (!CreateDirectoryW(Win32Files::longPath(deep).c_str(), nullptr)) {
                 return "folder not made: " + std::to_string(GetLastError());
             }
         }
         const std::wstring file = deep + L"Grafik.eps";
         const Error made = Win32Files::createNew(file + L".a1b2c3", "neu");
         const Error replaced = Win32Files::replace(file + L".a1b2c3", file);
         return expect(file.size() > 260, "path too short")
             + expect(made == 0 && replaced == 0, "errors " + std::to_string(made) + ", " + std::to_string(replaced))
             + expect(readFile(file) == "neu", "not written");
     }},
    {"names with umlauts",
     [](const std::wstring& here) {
         // The name mixes umlauts and a character outside Latin-1; the listing must show it
         // exactly as written.
         const std::wstring file = here + L"Größe Übersicht ä€.ZIP";
         writeFile(file, "alt");
         const Error made = Win32Files::createNew(file + L".a1b2c3", "neu");
         const Error replaced = Win32Files::replace(file + L".a1b2c3", file);
         const std::vector<std::wstring> names = namesIn(here);
         return expect(made == 0 && replaced == 0, "errors " + std::to_string(made) + ", " + std::to_string(replaced))
             + expect(readFile(file) == "neu", "not replaced")
             + expect(names == std::vector<std::wstring> {L"Größe Übersicht ä€.ZIP"}, "names differ");
     }},
    {"the lock created twice",
     [](const std::wstring& here) {
         const Error first = Win32Files::createNew(here + L"ZLA-Manager.lock", "[LOCK]\r\ntoken=eins\r\n");
         // A second createNew on an existing file must fail with ERROR_FILE_EXISTS and leave the
         // first contents in place.
         const Error second = Win32Files::createNew(here + L"ZLA-Manager.lock", "[LOCK]\r\ntoken=zwei\r\n");
         return expect(first == 0, "first: " + std::to_string(first))
             + expect(second == ERROR_FILE_EXISTS, "second: " + std::to_string(second))
             + expect(readFile(here + L"ZLA-Manager.lock") == "[LOCK]\r\ntoken=eins\r\n", "first lock changed");
     }},
    {"processes: this one runs, an ended one does not",
     [](const std::wstring& here) {
         writeFile(here + L"x", "x");
         PROCESS_INFORMATION ended {};
         {
             // A hold of 0 ms makes the child signal and exit at once. Its process information is
             // taken over and the holder's copy cleared, so the destructor neither kills nor
             // closes it.
             Holder holder(here + L"x", 0);
             ended = holder.process;
             WaitForSingleObject(ended.hProcess, 5000);
             holder.process = {};
             CloseHandle(ended.hThread);
         }
         // The process handle is still open here, so the id read from it cannot yet be given to a
         // new process; the start time is taken before the handle is closed.
         const std::uint32_t id = GetProcessId(ended.hProcess);
         const std::wstring started = Win32Files::processStartTime(id);
         CloseHandle(ended.hProcess);
         const std::uint32_t self = GetCurrentProcessId();
         // The ended process passes if it is reported as not alive, or if no start time was found
         // for it. Id 0 must never count as alive.
         return expect(Win32Files::processAlive(self), "this process not alive")
             + expect(!Win32Files::processStartTime(self).empty(), "no start time")
             + expect(!Win32Files::processAlive(id) || started.empty(), "the ended process counts as alive")
             + expect(!Win32Files::processAlive(0), "process 0 alive");
     }},
    {"a flush reaches the file",
     [](const std::wstring& here) {
         std::FILE* file = _wfopen((here + L"Zertifikat.INI").c_str(), L"wb");
         if (!file) {
             return std::string("not opened");
         }
         std::fputs("[IDENT]", file);
         // fflush moves the C library's buffer into the file before Win32Files::flush acts on the
         // descriptor from _fileno.
         std::fflush(file);
         const Error error = Win32Files::flush(_fileno(file));
         std::fclose(file);
         return expect(error == 0, "error " + std::to_string(error))
             + expect(readFile(here + L"Zertifikat.INI") == "[IDENT]", "content");
     }},
};

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Hold mode needs four arguments after the program name; std::stoi throws on a time that is
    // not a number.
    if (argc >= 5 && std::wstring(argv[1]) == L"hold") {
        return hold(argv[2], std::stoi(argv[3]), argv[4]);
    }
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder = std::wstring(temp) + L"zla-win32files-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    int failed = 0;
    int number = 0;
    for (const Case& c : cases) {
        // A numbered subfolder per case: "1\", "2\" and so on.
        const std::wstring here = folder + std::to_wstring(++number) + L"\\";
        CreateDirectoryW(here.c_str(), nullptr);
        const std::string fault = c.run(here);
        // One line per case: "PASS name" or "FAIL name: " followed by the collected messages.
        std::printf("%s %s%s%s\n", fault.empty() ? "PASS" : "FAIL", c.name, fault.empty() ? "" : ": ", fault.c_str());
        failed += fault.empty() ? 0 : 1;
    }
    // The trailing separator is removed because removeTree adds its own separator before each
    // child's name.
    removeTree(folder.substr(0, folder.size() - 1));
    std::printf("%d of %d cases failed\n", failed, int(cases.size()));
    // The exit code is the number of failed cases, 0 when all pass.
    return failed;
}
