#include "Win32Files.h"

#include <io.h>
#include <windows.h>

namespace Win32Files {

namespace {

const wchar_t* wide(const std::wstring& text)
{
    return text.c_str();
}

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// The last part of a path, after its folder.
std::size_t nameStart(const std::wstring& path)
{
    std::size_t start = path.size();
    while (start > 0 && !isSeparator(path[start - 1]) && path[start - 1] != L':') {
        --start;
    }
    return start;
}

// What another process holding the file for a moment looks like.
bool heldByAnother(Error error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED
        || error == ERROR_USER_MAPPED_FILE;
}

// The entry's identity on its volume; false when it cannot be opened.
bool identify(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info)
{
    const HANDLE handle
        = CreateFileW(wide(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    return known;
}

bool sameEntry(const std::wstring& one, const std::wstring& other)
{
    BY_HANDLE_FILE_INFORMATION a {}, b {};
    return identify(one, a) && identify(other, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber
        && a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// The name as the folder stores it; empty when there is no such entry.
std::wstring storedName(const std::wstring& path)
{
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(wide(path), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return {};
    }
    FindClose(find);
    return data.cFileName;
}

} // namespace

std::wstring longPath(const std::wstring& path)
{
    if (path.rfind(L"\\\\?\\", 0) == 0) {
        return path;
    }
    std::wstring full(MAX_PATH, L'\0');
    DWORD size = GetFullPathNameW(wide(path), DWORD(full.size()), full.data(), nullptr);
    if (size >= full.size()) {
        full.resize(size);
        size = GetFullPathNameW(wide(path), DWORD(full.size()), full.data(), nullptr);
    }
    if (size == 0 || size >= full.size()) {
        return path;
    }
    full.resize(size);
    // A folder may be made by the old calls only up to 248 characters, a file up to 260.
    if (full.size() < 248) {
        return full;
    }
    if (full.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

Error replace(const std::wstring& source, const std::wstring& target, Patience patience)
{
    const std::wstring from = longPath(source);
    std::wstring to = longPath(target);
    const DWORD old = GetFileAttributesW(wide(to));
    if (old != INVALID_FILE_ATTRIBUTES) {
        if (old & FILE_ATTRIBUTE_READONLY) {
            return ERROR_FILE_READ_ONLY;
        }
        if (const std::wstring stored = storedName(to); !stored.empty()) {
            to = to.substr(0, nameStart(to)) + stored;
        }
        const DWORD kept = old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        const DWORD now = GetFileAttributesW(wide(from));
        if (kept && now != INVALID_FILE_ATTRIBUTES) {
            SetFileAttributesW(wide(from), (now & ~FILE_ATTRIBUTE_NORMAL) | kept);
        }
    }
    unsigned waited = 0;
    unsigned step = patience.firstStep > 0 ? patience.firstStep : 1;
    for (;;) {
        if (MoveFileExW(wide(from), wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return 0;
        }
        const Error error = GetLastError();
        if (!heldByAnother(error) || waited >= patience.total) {
            return error;
        }
        const unsigned pause = step < patience.total - waited ? step : patience.total - waited;
        Sleep(pause);
        waited += pause;
        step *= 2;
    }
}

Error rename(const std::wstring& source, const std::wstring& target)
{
    const std::wstring from = longPath(source);
    const std::wstring to = longPath(target);
    if (GetFileAttributesW(wide(to)) != INVALID_FILE_ATTRIBUTES) {
        if (!sameEntry(from, to)) {
            return ERROR_ALREADY_EXISTS;
        }
        const std::wstring wanted = to.substr(nameStart(to));
        if (storedName(from) == wanted) {
            return 0;
        }
        // Through a name of its own, so that the folder stores the new spelling.
        std::wstring between;
        for (unsigned n = 0; n < 100; ++n) {
            between = from + L".zla-case-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(n);
            if (GetFileAttributesW(wide(between)) == INVALID_FILE_ATTRIBUTES) {
                break;
            }
        }
        if (!MoveFileExW(wide(from), wide(between), MOVEFILE_WRITE_THROUGH)) {
            return GetLastError();
        }
        if (!MoveFileExW(wide(between), wide(to), MOVEFILE_WRITE_THROUGH)) {
            const Error error = GetLastError();
            MoveFileExW(wide(between), wide(from), MOVEFILE_WRITE_THROUGH);
            return error;
        }
        return 0;
    }
    return MoveFileExW(wide(from), wide(to), MOVEFILE_WRITE_THROUGH) ? 0 : GetLastError();
}

Error flush(int descriptor)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE) {
        return ERROR_INVALID_HANDLE;
    }
    return FlushFileBuffers(handle) ? 0 : GetLastError();
}

Error createNew(const std::wstring& path, const std::string& bytes)
{
    const std::wstring name = longPath(path);
    const HANDLE file = CreateFileW(wide(name), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const Error error = GetLastError();
        return error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error;
    }
    DWORD written = 0;
    const bool whole = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size()
        && FlushFileBuffers(file);
    const Error error = whole ? 0 : GetLastError();
    CloseHandle(file);
    if (!whole) {
        DeleteFileW(wide(name));
        return error != 0 ? error : ERROR_WRITE_FAULT;
    }
    return 0;
}

bool processAlive(std::uint32_t id)
{
    if (id == 0) {
        return false;
    }
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(id));
    if (!process) {
        return GetLastError() == ERROR_ACCESS_DENIED; // there, but not ours to look at
    }
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

std::wstring processStartTime(std::uint32_t id)
{
    const HANDLE process = id == 0 ? nullptr : OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(id));
    if (!process) {
        return {};
    }
    FILETIME creation {}, exited {}, kernel {}, user {};
    const bool known = GetProcessTimes(process, &creation, &exited, &kernel, &user);
    CloseHandle(process);
    if (!known) {
        return {};
    }
    return std::to_wstring((std::uint64_t(creation.dwHighDateTime) << 32) | creation.dwLowDateTime);
}

std::wstring reason(Error error)
{
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return L"Die Datei wird von einem anderen Programm verwendet und wurde auch nach einigen Sekunden nicht "
               L"freigegeben.";
    case ERROR_ACCESS_DENIED:
        return L"Zugriff verweigert. Vielleicht hält ein anderes Programm die Datei geöffnet, oder das Schreibrecht "
               L"fehlt.";
    case ERROR_FILE_READ_ONLY:
        return L"Die Datei ist schreibgeschützt und wird nicht ersetzt.";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return L"Die Datei ist bereits vorhanden.";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return L"Das System kann die angegebene Datei nicht finden.";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return L"Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden.";
    default:
        break;
    }
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring result = text ? text : L"";
    LocalFree(text);
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r' || result.back() == L' ')) {
        result.pop_back();
    }
    return result.empty() ? L"Windows-Fehler " + std::to_wstring(error) : result;
}

} // namespace Win32Files
