// The host's files on Windows: the Win32 calls behind the DOS file services.
// Paths come and go in UTF-8 with '/' between their parts; they become UTF-16
// with '\' here and nowhere else. Win32 has no text mode: every byte is read
// and written as it is.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/folder_hold.hpp"
#include "platform/host/host_batch.hpp"
#include "platform/host/host_copy.hpp"
#include "platform/host/host_files.hpp"

namespace s2 {
namespace {

// Windows keeps the error numbers of DOS for the first of the DOS codes, so
// 2 to 6 and 18 come through as they are.

// Every sharing a handle can allow, so that the program's own handles never
// get in the way of anyone else's (as on POSIX, where no open excludes another).
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FILETIME counts 100 ns from 1601; HostStamp counts nanoseconds from 1970.
constexpr std::int64_t FileTimeAt1970 = 116'444'736'000'000'000;

// The DOS code for a failed call. A missing file where the caller looks for a
// folder is missing, the missing code the caller passes. The rest is mapped
// as on POSIX: what says the path is not there counts as a missing folder,
// everything else as access denied.
std::uint16_t CodeOf(DWORD error, std::uint16_t missing = DosCode::FileNotFound) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND: return missing;
        case ERROR_PATH_NOT_FOUND: return DosCode::PathNotFound;
        case ERROR_TOO_MANY_OPEN_FILES: return DosCode::TooManyOpenFiles;
        case ERROR_ACCESS_DENIED: return DosCode::AccessDenied;
        case ERROR_INVALID_HANDLE: return DosCode::InvalidHandle;
        case ERROR_NO_MORE_FILES: return DosCode::NoMoreFiles;
        case ERROR_INVALID_DRIVE:
        case ERROR_NOT_READY:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY: return DosCode::PathNotFound;
        default: return DosCode::AccessDenied;
    }
}

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
constexpr DWORD DiskQuotaExceeded = 1295;

// What a flush that failed means: the calls that say there is nothing to
// flush (a device, a file system without the call) leave nothing undone; a
// full disk or a failing one, that the data did not all get there, as a write
// that stored fewer bytes.
std::uint16_t FlushCode(DWORD error) {
    switch (error) {
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED: return DosCode::Ok;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case DiskQuotaExceeded:
        case ERROR_WRITE_FAULT:
        case ERROR_CRC:
        case ERROR_IO_DEVICE:
        case ERROR_NETNAME_DELETED:
        case ERROR_UNEXP_NET_ERR: return DosCode::ShortWrite;
        case ERROR_INVALID_HANDLE: return DosCode::InvalidHandle;
        default: return DosCode::AccessDenied;
    }
}

// What a write that failed means: a full disk or a failing one stores fewer
// bytes, as a write that stored fewer does; the rest as for any call.
std::uint16_t WriteCode(DWORD error) {
    const std::uint16_t flush = FlushCode(error);
    return flush == DosCode::ShortWrite ? flush : CodeOf(error);
}

std::wstring Utf16(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::string Utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// A host path as Win32 takes it: '\' between the parts, and past the old
// limit of 260 characters the prefix that lifts it ("\\?\C:\..." or
// "\\?\UNC\server\share\..."), which only works on a path with '\' alone.
std::wstring Win32Path(std::string_view path) {
    std::wstring wide = Utf16(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    if (wide.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + wide.substr(2);
    if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
    return wide;
}

// The path of an entry inside a folder, which may be a drive's root ("C:\").
std::wstring Inside(const std::wstring& folder, const wchar_t* name) {
    if (!folder.empty() && folder.back() == L'\\') return folder + name;
    return folder + L'\\' + name;
}

// A Win32 path as the DOS file services take it: '/' between the parts, the
// drive letter in upper case as DOS reports it, no '/' at the end but after
// the drive ("C:/").
std::string HostPath(std::wstring wide) {
    if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0)
        wide = L"\\\\" + wide.substr(8);
    else if (wide.rfind(L"\\\\?\\", 0) == 0)
        wide = wide.substr(4);
    std::replace(wide.begin(), wide.end(), L'\\', L'/');
    if (wide.size() >= 2 && wide[1] == L':' && wide[0] >= L'a' && wide[0] <= L'z')
        wide[0] = static_cast<wchar_t>(wide[0] - L'a' + L'A');
    const std::size_t keep = wide.size() >= 2 && wide[1] == L':' ? 3 : 1;
    while (wide.size() > keep && wide.back() == L'/') wide.pop_back();
    return Utf8(wide);
}

std::int64_t Nanoseconds(const FILETIME& time) {
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    // Some file systems keep no time for some folders (the root of a FAT volume).
    if (ticks == 0) return 0;
    return (ticks - FileTimeAt1970) * 100;
}

std::uint64_t FileIndex(const BY_HANDLE_FILE_INFORMATION& information) {
    return (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
}

// Closes a handle when it goes out of scope.
struct HandleCloser {
    void operator()(void* handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

OwnedHandle Owned(HANDLE handle) { return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

// A handle for asking about a file or folder, not for reading it: it needs no
// right beyond reading attributes, so that no one's sharing refuses it.
HANDLE OpenForQuestions(const std::wstring& path, DWORD flags) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// A symbolic link or a junction: an entry that stands for another file or
// folder. Other reparse points (files of cloud storage kept on demand,
// deduplicated files) are the files they look like.
bool IsLink(HANDLE handle, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return false;
    return IsReparseTagNameSurrogate(tag.ReparseTag);
}

// Windows refuses to open a read-only file for writing, but wine run by root
// on a POSIX file system opens it, as root's open() does: asked once more
// here, a read-only file stays untouched under both.
bool IsReadOnly(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileInformationByHandle(handle, &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

HANDLE Win32Handle(HostHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// The flush of a file's data and size. As on POSIX, a flush that failed is
// not tried again: the system may have dropped the data and would then
// report success.
HostAnswer FlushFile(HostHandle handle) {
    if (handle == NoHostHandle) return {DosCode::InvalidHandle, 0};
    if (FlushFileBuffers(Win32Handle(handle))) return {};
    const DWORD error = GetLastError();
    return {FlushCode(error), static_cast<int>(error)};
}

// Windows has no call that puts a folder's entries on stable storage; NTFS
// flushes them with its journal when a handle to the folder is flushed, which
// needs the right to change the folder. Where that is refused (by the rights,
// or by someone's handle that shares no writing) or the file system has no
// such flush, its entries are left to the system.
HostAnswer FlushFolder(const std::string& folder) {
    const std::wstring path = Win32Path(folder);
    const OwnedHandle handle = Owned(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
            const DWORD attributes = GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
            if (attributes != INVALID_FILE_ATTRIBUTES) return {DosCode::PathNotFound, static_cast<int>(error)};
        }
        return {CodeOf(error, DosCode::PathNotFound), static_cast<int>(error)};
    }
    if (FlushFileBuffers(handle.get())) return {};
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) return {};
    return {FlushCode(error), static_cast<int>(error)};
}

// ReadFile and WriteFile take at most 4 GiB less one byte at a time.
constexpr std::size_t LargestTransfer = std::size_t{1} << 30;

// A read and a write that touch nothing but the file, so that a batch's
// thread may run them.
HostAnswer ReadSome(HostHandle handle, void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    if (handle == NoHostHandle) return {DosCode::InvalidHandle, 0};
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (done < count) {
        DWORD got = 0;
        const DWORD asked = static_cast<DWORD>(std::min(count - done, LargestTransfer));
        if (!ReadFile(Win32Handle(handle), bytes + done, asked, &got, nullptr)) {
            // What was read stands; the caller asks again and then hears why.
            if (done > 0) break;
            const DWORD error = GetLastError();
            return {error == ERROR_CRC || error == ERROR_READ_FAULT ? DosCode::ShortRead : CodeOf(error),
                    static_cast<int>(error)};
        }
        if (got == 0) break;  // the end of the file
        done += got;
    }
    return {};
}

HostAnswer WriteSome(HostHandle handle, const void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    if (handle == NoHostHandle) return {DosCode::InvalidHandle, 0};
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (done < count) {
        DWORD put = 0;
        const DWORD asked = static_cast<DWORD>(std::min(count - done, LargestTransfer));
        if (!WriteFile(Win32Handle(handle), bytes + done, asked, &put, nullptr)) {
            // What was written stands; the caller writes again and then hears why.
            if (done > 0) break;
            const DWORD error = GetLastError();
            return {WriteCode(error), static_cast<int>(error)};
        }
        if (put == 0) break;
        done += put;
    }
    return {};
}

// Plain reads and writes: what a file system could copy itself (CopyFileExW)
// copies whole files by name, not the rest of an open one from where it
// stands. It touches nothing but the two files, so a batch's thread may run it.
HostAnswer CopyByReadWrite(HostHandle from, HostHandle to, std::uint64_t count, std::uint64_t& done) {
    return CopyThroughBuffer(
        [from](void* buffer, std::size_t asked, std::size_t& got) { return ReadSome(from, buffer, asked, got); },
        [to](const void* buffer, std::size_t asked, std::size_t& put) { return WriteSome(to, buffer, asked, put); },
        count, done);
}

class WindowsHostFiles final : public HostFiles, private FolderHoldSystem {
public:
    WindowsHostFiles() = default;
    ~WindowsHostFiles() override;
    WindowsHostFiles(const WindowsHostFiles&) = delete;
    WindowsHostFiles& operator=(const WindowsHostFiles&) = delete;

    std::string CurrentFolder() override;
    std::string DefaultDriveRoot() override { return "C:/"; }
    std::int64_t NowNanoseconds() override;

    bool FolderStamp(const std::string& folder, HostStamp& stamp) override;
    std::uint16_t ListFolder(const std::string& folder, std::vector<HostEntry>& entries) override;
    HostFileInfo Examine(const std::string& path, LinkPolicy links) override;

    std::uint16_t Open(const std::string& path, HostOpenMode mode, HostHandle& handle) override;
    std::uint16_t Read(HostHandle handle, void* buffer, std::size_t count, std::size_t& done) override;
    std::uint16_t Write(HostHandle handle, const void* buffer, std::size_t count, std::size_t& done) override;
    std::uint16_t Seek(HostHandle handle, std::uint64_t position) override;
    std::uint16_t Size(HostHandle handle, std::uint64_t& size) override;
    std::uint16_t Copy(HostHandle from, HostHandle to, std::uint64_t count, std::uint64_t& done) override;
    std::uint16_t Sync(HostHandle handle) override;
    std::vector<std::uint16_t> SyncTogether(const std::vector<HostHandle>& handles, const std::string* folder) override;
    std::vector<HostAnswer> SyncAsTheyCome(const HostBatchSource& next) override;
    std::uint16_t Close(HostHandle handle) override;

    std::uint16_t Delete(const std::string& path) override;
    std::uint16_t RenameNoReplace(const std::string& from, const std::string& to) override;
    std::uint16_t SyncFolder(const std::string& folder) override;
    std::uint16_t LockFolder(const std::string& folder) override;
    FolderHolder LastHolder() const override { return lastHolder_; }

    int LastHostError() const override { return static_cast<int>(lastError_); }
    int HostErrorFor(std::uint16_t code) const override;
    std::string HostErrorMessage(int error) const override;

private:
    std::uint16_t CreateOrTruncate(const std::wstring& path, HANDLE& opened);
    std::uint16_t OpenExisting(const std::wstring& path, LinkPolicy links, HANDLE& opened);
    // Keeps the error behind a failure and answers with its code.
    std::uint16_t Failed(DWORD error, std::uint16_t code) {
        lastError_ = error;
        return code;
    }
    // The answer's code, its error kept where it failed.
    std::uint16_t Answered(const HostAnswer& answer) {
        return answer.code == DosCode::Ok ? answer.code : Failed(static_cast<DWORD>(answer.error), answer.code);
    }
    // The code of the call that failed just now, its error kept.
    std::uint16_t FailedNow(std::uint16_t missing = DosCode::FileNotFound) {
        const DWORD error = GetLastError();
        return Failed(error, CodeOf(error, missing));
    }

    // The hold's calls (see platform/folder_hold.hpp).
    Made MakeLockFile(const std::string& path, HostHandle& handle, int& error) override;
    std::uint16_t OpenLockFile(const std::string& path, HostHandle& handle, int& error) override;
    Range LockRange(HostHandle handle, int& error) override;
    bool IsAtPath(HostHandle handle, const std::string& path) override;
    bool IsPlainFile(HostHandle handle) override;
    bool PlainFileAt(const std::string& path) override;
    bool ProcessGone(std::uint64_t processId) override;
    FolderHolder Myself() override;
    bool WriteRecord(HostHandle handle, const std::string& record, bool durable) override;
    std::string ReadRecord(HostHandle handle) override;
    void CloseLockFile(HostHandle handle) override;
    void DeleteLockFile(const std::string& path) override;

    DWORD lastError_ = 0;

    // One held folder: which it is, and its open lock file.
    struct Hold {
        DWORD volume = 0;
        std::uint64_t index = 0;
        std::string folder;
        HostHandle handle = NoHostHandle;
    };
    std::vector<Hold> holds_;
    FolderHolder lastHolder_;
};

WindowsHostFiles::~WindowsHostFiles() {
    for (const Hold& hold : holds_) GiveFolderHoldBack(*this, hold.folder, hold.handle);
}

std::string WindowsHostFiles::CurrentFolder() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, folder.data());
    if (length == 0 || length >= size) return DefaultDriveRoot();
    folder.resize(length);
    return HostPath(folder);
}

// The clock the file systems stamp their times from, at its own tick.
std::int64_t WindowsHostFiles::NowNanoseconds() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return Nanoseconds(now);
}

bool WindowsHostFiles::FolderStamp(const std::string& folder, HostStamp& stamp) {
    const OwnedHandle handle = Owned(OpenForQuestions(Win32Path(folder), 0));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!handle || !GetFileInformationByHandle(handle.get(), &information)) return false;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    stamp.modifiedNanoseconds = Nanoseconds(information.ftLastWriteTime);
    stamp.identity = FileIndex(information);
    stamp.device = information.dwVolumeSerialNumber;
    return true;
}

// Only ERROR_NO_MORE_FILES is the folder's end: any other failure of
// FindNextFileW leaves the listing short.
std::uint16_t WindowsHostFiles::ListFolder(const std::string& folder, std::vector<HostEntry>& entries) {
    entries.clear();
    const std::wstring path = Win32Path(folder);
    WIN32_FIND_DATAW found{};
    // The basic information leaves out the 8.3 names Windows makes up for long ones.
    HANDLE search = FindFirstFileExW(Inside(path, L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // Only the root of an empty drive has not even "." and "..".
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (error == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return DosCode::Ok;
        // No folder there, or one that cannot be read.
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return Failed(error, DosCode::PathNotFound);
        return Failed(error, CodeOf(error, DosCode::PathNotFound));
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        entries.push_back({Utf8(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? DosCode::Ok : Failed(error, CodeOf(error));
}

HostFileInfo WindowsHostFiles::Examine(const std::string& path, LinkPolicy links) {
    HostFileInfo info;
    const std::wstring wide = Win32Path(path);
    const OwnedHandle handle =
        Owned(OpenForQuestions(wide, links == LinkPolicy::NoFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!handle || !GetFileInformationByHandle(handle.get(), &information)) {
        // Something that cannot be opened even for questions (a system file
        // in use) still has attributes; what is missing, or a link that leads
        // nowhere when it is to be followed, has none.
        const DWORD error = GetLastError();
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) ||
            !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
            return info;
        const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && links == LinkPolicy::NoFollow;
        info.kind = link                                                      ? HostFileInfo::Kind::SymbolicLink
                    : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? HostFileInfo::Kind::Directory
                                                                              : HostFileInfo::Kind::Regular;
        info.writable = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
        info.links = 1;
        return info;
    }
    if (IsLink(handle.get(), information.dwFileAttributes))
        info.kind = HostFileInfo::Kind::SymbolicLink;
    else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        info.kind = HostFileInfo::Kind::Directory;
    else if (GetFileType(handle.get()) == FILE_TYPE_DISK)
        info.kind = HostFileInfo::Kind::Regular;
    else
        info.kind = HostFileInfo::Kind::Other;  // a device behind a reserved name (NUL, CON, COM1)
    info.writable = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    info.links = information.nNumberOfLinks;
    info.device = information.dwVolumeSerialNumber;
    info.identity = FileIndex(information);
    return info;
}

// Opens the file in place and only then cuts it to nothing, so that a link
// is refused before anything happens to it or to its target, and the file
// keeps its attributes as a truncated file does on POSIX (CREATE_ALWAYS
// would reset them, and refuse a hidden file).
std::uint16_t WindowsHostFiles::CreateOrTruncate(const std::wstring& path, HANDLE& opened) {
    constexpr DWORD Access = GENERIC_READ | GENERIC_WRITE;
    OwnedHandle file =
        Owned(CreateFileW(path.c_str(), Access, ShareAll, nullptr, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return FailedNow(DosCode::PathNotFound);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information)) return FailedNow();
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (IsLink(file.get(), information.dwFileAttributes)) return Failed(0, DosCode::AccessDenied);
        // A file that only looks like a reparse point from here: open what it is.
        file = Owned(CreateFileW(path.c_str(), Access, ShareAll, nullptr, OPEN_ALWAYS, 0, nullptr));
        if (!file) return FailedNow(DosCode::PathNotFound);
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK || IsReadOnly(file.get())) return Failed(0, DosCode::AccessDenied);
    if (!SetEndOfFile(file.get())) return FailedNow();
    opened = file.release();
    return DosCode::Ok;
}

// Opens an existing file for reading and writing; a read-only one refuses
// the write access (AccessDenied, as on DOS). Not following links, the link
// itself is opened and refused, and a reparse point that is no link (a file
// kept on demand) is opened again as the file it is.
std::uint16_t WindowsHostFiles::OpenExisting(const std::wstring& path, LinkPolicy links, HANDLE& opened) {
    constexpr DWORD Access = GENERIC_READ | GENERIC_WRITE;
    const DWORD flags = links == LinkPolicy::NoFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
    OwnedHandle file = Owned(CreateFileW(path.c_str(), Access, ShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!file) return FailedNow();
    if (links == LinkPolicy::NoFollow) {
        BY_HANDLE_FILE_INFORMATION information{};
        if (!GetFileInformationByHandle(file.get(), &information)) return FailedNow();
        if (IsLink(file.get(), information.dwFileAttributes)) return Failed(0, DosCode::AccessDenied);
        if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            file = Owned(CreateFileW(path.c_str(), Access, ShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
            if (!file) return FailedNow();
        }
    }
    opened = file.release();
    return DosCode::Ok;
}

std::uint16_t WindowsHostFiles::Open(const std::string& path, HostOpenMode mode, HostHandle& handle) {
    handle = NoHostHandle;
    constexpr DWORD Access = GENERIC_READ | GENERIC_WRITE;
    const std::wstring wide = Win32Path(path);
    HANDLE opened = INVALID_HANDLE_VALUE;
    switch (mode) {
        case HostOpenMode::ExistingReadWrite:
            if (const std::uint16_t code = OpenExisting(wide, LinkPolicy::Follow, opened)) return code;
            break;
        case HostOpenMode::ExistingNoLink:
            if (const std::uint16_t code = OpenExisting(wide, LinkPolicy::NoFollow, opened)) return code;
            break;
        case HostOpenMode::CreateTruncate:
            if (const std::uint16_t code = CreateOrTruncate(wide, opened)) return code;
            break;
        case HostOpenMode::CreateExclusive:
            // Whatever has the name refuses it, a link included, which is not followed.
            opened =
                CreateFileW(wide.c_str(), Access, ShareAll, nullptr, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (opened == INVALID_HANDLE_VALUE) return FailedNow(DosCode::PathNotFound);
            break;
    }
    // The reserved names (NUL, CON, AUX ...) open devices in every folder.
    if (GetFileType(opened) != FILE_TYPE_DISK || IsReadOnly(opened)) {
        CloseHandle(opened);
        return Failed(0, DosCode::AccessDenied);
    }
    handle = reinterpret_cast<HostHandle>(opened);
    return DosCode::Ok;
}

std::uint16_t WindowsHostFiles::Read(HostHandle handle, void* buffer, std::size_t count, std::size_t& done) {
    return Answered(ReadSome(handle, buffer, count, done));
}

std::uint16_t WindowsHostFiles::Write(HostHandle handle, const void* buffer, std::size_t count, std::size_t& done) {
    return Answered(WriteSome(handle, buffer, count, done));
}

std::uint16_t WindowsHostFiles::Seek(HostHandle handle, std::uint64_t position) {
    if (handle == NoHostHandle) return DosCode::InvalidHandle;
    if (position > static_cast<std::uint64_t>(INT64_MAX)) return DosCode::AccessDenied;
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(Win32Handle(handle), distance, nullptr, FILE_BEGIN)) return FailedNow();
    return DosCode::Ok;
}

std::uint16_t WindowsHostFiles::Size(HostHandle handle, std::uint64_t& size) {
    size = 0;
    if (handle == NoHostHandle) return DosCode::InvalidHandle;
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(Win32Handle(handle), &length)) return FailedNow();
    size = static_cast<std::uint64_t>(length.QuadPart);
    return DosCode::Ok;
}

std::uint16_t WindowsHostFiles::Copy(HostHandle from, HostHandle to, std::uint64_t count, std::uint64_t& done) {
    return Answered(CopyByReadWrite(from, to, count, done));
}

std::uint16_t WindowsHostFiles::Sync(HostHandle handle) { return Answered(FlushFile(handle)); }

std::vector<std::uint16_t> WindowsHostFiles::SyncTogether(const std::vector<HostHandle>& handles,
                                                          const std::string* folder) {
    std::vector<HostCommit> commits;
    for (HostHandle handle : handles) commits.push_back([handle] { return FlushFile(handle); });
    if (folder != nullptr) commits.push_back([folder] { return FlushFolder(*folder); });
    int firstError = 0;
    std::vector<std::uint16_t> codes = BatchCodes(RunBatch(commits), firstError);
    lastError_ = static_cast<DWORD>(firstError);
    return codes;
}

// Every item on a thread of its own as soon as it comes, a copy with its
// target's flush.
std::vector<HostAnswer> WindowsHostFiles::SyncAsTheyCome(const HostBatchSource& next) {
    return RunItemsAsTheyCome(next, [](const HostBatchItem& item) -> HostCommit {
        switch (item.kind) {
            case HostBatchItem::Kind::Copy:
                return [from = item.from, to = item.handle, count = item.count] {
                    std::uint64_t done = 0;
                    const HostAnswer copied = CopyByReadWrite(from, to, count, done);
                    return CopiedThenSynced(copied, done, count, [to] { return FlushFile(to); });
                };
            case HostBatchItem::Kind::Sync: return [handle = item.handle] { return FlushFile(handle); };
            case HostBatchItem::Kind::Await: return [] { return HostAnswer{}; };  // waited for by the batch
            case HostBatchItem::Kind::Folder: break;
        }
        return [folder = item.folder] { return FlushFolder(folder); };
    });
}

std::uint16_t WindowsHostFiles::Close(HostHandle handle) {
    if (handle == NoHostHandle) return DosCode::InvalidHandle;
    return CloseHandle(Win32Handle(handle)) ? DosCode::Ok : FailedNow();
}

// A read-only file cannot be deleted on Windows: AccessDenied, as on DOS.
std::uint16_t WindowsHostFiles::Delete(const std::string& path) {
    return DeleteFileW(Win32Path(path).c_str()) ? DosCode::Ok : FailedNow();
}

// Without MOVEFILE_REPLACE_EXISTING, Windows itself refuses a name that is
// taken (ERROR_ALREADY_EXISTS), a link included: no check beforehand is
// needed. A new name that differs from the old one only in case is the same
// file's, and the rename gives it the new spelling.
std::uint16_t WindowsHostFiles::RenameNoReplace(const std::string& from, const std::string& to) {
    return MoveFileExW(Win32Path(from).c_str(), Win32Path(to).c_str(), 0) ? DosCode::Ok : FailedNow();
}

std::uint16_t WindowsHostFiles::SyncFolder(const std::string& folder) { return Answered(FlushFolder(folder)); }

// The lock files this process holds, for ReleaseFolderHolds on a way out
// that runs no destructors.
std::vector<std::wstring>& HeldLockFiles() {
    static std::vector<std::wstring> held;
    return held;
}

std::uint16_t WindowsHostFiles::LockFolder(const std::string& folder) {
    const std::wstring path = Win32Path(folder);
    BY_HANDLE_FILE_INFORMATION information{};
    {
        const OwnedHandle probe = Owned(OpenForQuestions(path, 0));
        if (!probe || !GetFileInformationByHandle(probe.get(), &information) ||
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return Failed(GetLastError(), DosCode::PathNotFound);
    }
    for (const Hold& hold : holds_)
        if (hold.volume == information.dwVolumeSerialNumber && hold.index == FileIndex(information)) return DosCode::Ok;
    const FolderHoldResult result = TakeFolderHold(*this, folder);
    if (result.code == DosCode::LockViolation) {
        lastHolder_ = result.holder;
        return Failed(ERROR_LOCK_VIOLATION, result.code);
    }
    if (result.code != DosCode::Ok) return Failed(static_cast<DWORD>(result.error), result.code);
    holds_.push_back({information.dwVolumeSerialNumber, FileIndex(information), folder, result.handle});
    HeldLockFiles().push_back(Win32Path(FolderHoldPath(folder)));
    return DosCode::Ok;
}

// Open to everyone, so that another s2slot can read the record and try the
// lock; hidden, as a file of the program's own that the user need not see.
FolderHoldSystem::Made WindowsHostFiles::MakeLockFile(const std::string& path, HostHandle& handle, int& error) {
    const HANDLE made = CreateFileW(Win32Path(path).c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    error = made == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
    handle = made == INVALID_HANDLE_VALUE ? NoHostHandle : reinterpret_cast<HostHandle>(made);
    if (made != INVALID_HANDLE_VALUE) return Made::Made;
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Made::Exists : Made::Failed;
}

std::uint16_t WindowsHostFiles::OpenLockFile(const std::string& path, HostHandle& handle, int& error) {
    HANDLE opened = INVALID_HANDLE_VALUE;
    const std::uint16_t code = OpenExisting(Win32Path(path), LinkPolicy::NoFollow, opened);
    error = code == DosCode::Ok ? 0 : static_cast<int>(lastError_);
    handle = code == DosCode::Ok ? reinterpret_cast<HostHandle>(opened) : NoHostHandle;
    return code;
}

FolderHoldSystem::Range WindowsHostFiles::LockRange(HostHandle handle, int& error) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(FolderHoldLockOffset & 0xFFFF'FFFFu);
    at.OffsetHigh = static_cast<DWORD>(FolderHoldLockOffset >> 32);
    if (LockFileEx(Win32Handle(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        error = 0;
        return Range::Locked;
    }
    error = static_cast<int>(GetLastError());
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return Range::Held;
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return Range::NoLocks;
    return Range::Failed;
}

bool WindowsHostFiles::IsAtPath(HostHandle handle, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION open{};
    BY_HANDLE_FILE_INFORMATION named{};
    const OwnedHandle probe = Owned(OpenForQuestions(Win32Path(path), FILE_FLAG_OPEN_REPARSE_POINT));
    return probe && GetFileInformationByHandle(Win32Handle(handle), &open) &&
           GetFileInformationByHandle(probe.get(), &named) && open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           FileIndex(open) == FileIndex(named);
}

bool WindowsHostFiles::IsPlainFile(HostHandle handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileInformationByHandle(Win32Handle(handle), &information) &&
           (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
           information.nNumberOfLinks == 1;
}

bool WindowsHostFiles::PlainFileAt(const std::string& path) {
    const OwnedHandle probe = Owned(OpenForQuestions(Win32Path(path), FILE_FLAG_OPEN_REPARSE_POINT));
    return probe && IsPlainFile(reinterpret_cast<HostHandle>(probe.get()));
}

bool WindowsHostFiles::ProcessGone(std::uint64_t processId) {
    if (processId == 0 || processId > MAXDWORD) return false;
    const OwnedHandle process =
        Owned(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId)));
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
    return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

FolderHolder WindowsHostFiles::Myself() {
    wchar_t name[256] = {};
    DWORD size = 255;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) size = 0;
    return {true, "windows", Utf8(std::wstring_view(name, size)), GetCurrentProcessId(), NowNanoseconds()};
}

bool WindowsHostFiles::WriteRecord(HostHandle handle, const std::string& record, bool durable) {
    std::size_t done = 0;
    return Seek(handle, 0) == DosCode::Ok && Write(handle, record.data(), record.size(), done) == DosCode::Ok &&
           done == record.size() && (!durable || FlushFileBuffers(Win32Handle(handle)));
}

std::string WindowsHostFiles::ReadRecord(HostHandle handle) {
    std::string record(FolderHoldRecordSize, '\0');
    std::size_t done = 0;
    if (Seek(handle, 0) != DosCode::Ok || Read(handle, record.data(), record.size(), done) != DosCode::Ok) done = 0;
    record.resize(done);
    return record;
}

void WindowsHostFiles::CloseLockFile(HostHandle handle) { CloseHandle(Win32Handle(handle)); }

void WindowsHostFiles::DeleteLockFile(const std::string& path) {
    const std::wstring wide = Win32Path(path);
    DeleteFileW(wide.c_str());
    auto& held = HeldLockFiles();
    held.erase(std::remove(held.begin(), held.end(), wide), held.end());
}

// Windows keeps DOS's error numbers for DOS's codes (2 to 6, 18, 33); the
// short transfers are the end of a file and a full disk.
int WindowsHostFiles::HostErrorFor(std::uint16_t code) const {
    switch (code) {
        case DosCode::FileNotFound:
        case DosCode::PathNotFound:
        case DosCode::TooManyOpenFiles:
        case DosCode::AccessDenied:
        case DosCode::InvalidHandle:
        case DosCode::LockViolation: return code;
        // A file that ends early has no words of the system's: the program says it.
        case DosCode::ShortRead: return 0;
        case DosCode::ShortWrite: return ERROR_HANDLE_DISK_FULL;
        default: return 0;
    }
}

// The system's message in the user's language, as UTF-8 without the line
// end and the full stop Windows puts after it.
std::string WindowsHostFiles::HostErrorMessage(int error) const {
    if (error == 0) return {};
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return {};
    std::wstring message(text, length);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    if (!message.empty() && message.back() == L'.') message.pop_back();
    return Utf8(message);
}

}  // namespace

std::unique_ptr<HostFiles> MakeHostFiles() { return std::make_unique<WindowsHostFiles>(); }

void ReleaseFolderHolds() {
    for (const std::wstring& path : HeldLockFiles()) DeleteFileW(path.c_str());
    HeldLockFiles().clear();
}

}  // namespace s2
