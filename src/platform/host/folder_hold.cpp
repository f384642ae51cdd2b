#include "platform/host/folder_hold.hpp"

#include <charconv>
#include <vector>

#include "platform/host/host_path.hpp"

namespace s2 {

namespace {

constexpr std::string_view Title = "s2slot folder hold";
// How often the protocol starts again when the lock file changed under it.
constexpr int Attempts = 5;

bool Number(std::string_view text, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::string FolderHoldPath(const std::string& folder) { return JoinHostPath(folder, FolderHoldName); }
std::string FolderHoldTokenPath(const std::string& folder) { return JoinHostPath(folder, FolderHoldTokenName); }

std::string FolderHoldRecord(const FolderHolder& holder) {
    std::string record = std::string(Title) + "\n";
    record += "system " + holder.system + "\n";
    record += "host " + holder.hostName + "\n";
    record += "process " + std::to_string(holder.processId) + "\n";
    record += "since " + std::to_string(holder.sinceNanoseconds) + "\n";
    if (record.size() < FolderHoldRecordSize) record.resize(FolderHoldRecordSize, ' ');
    return record;
}

FolderHolder ParseFolderHoldRecord(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty() && lines.size() < 5) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) break;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    FolderHolder holder;
    const auto field = [&](std::size_t line, std::string_view key, std::string_view& value) {
        if (line >= lines.size() || lines[line].substr(0, key.size() + 1) != std::string(key) + " ") return false;
        value = lines[line].substr(key.size() + 1);
        return true;
    };
    std::string_view system, host, process, since;
    std::uint64_t processId = 0;
    std::uint64_t sinceNanoseconds = 0;
    if (lines.size() < 5 || lines[0] != Title || !field(1, "system", system) || !field(2, "host", host) ||
        !field(3, "process", process) || !field(4, "since", since) || !Number(process, processId) ||
        !Number(since, sinceNanoseconds))
        return holder;
    holder.known = true;
    holder.system = std::string(system);
    holder.hostName = std::string(host);
    holder.processId = processId;
    holder.sinceNanoseconds = static_cast<std::int64_t>(sinceNanoseconds);
    return holder;
}

bool BlankFolderHoldRecord(std::string_view text) {
    return text.find_first_not_of(std::string_view("\0 ", 2)) == std::string_view::npos;
}

namespace {

FolderHoldResult NotAHold() {
    FolderHoldResult result;
    result.code = DosCode::LockViolation;
    result.holder.notAHold = true;
    return result;
}

// What the takeover token under its name says: its maker as far as it names
// one (nothing of a file that is no plain file is read).
FolderHoldResult TokenInTheWay(FolderHoldSystem& system, const std::string& tokenPath) {
    FolderHoldResult result;
    result.code = DosCode::LockViolation;
    HostHandle token = NoHostHandle;
    int error = 0;
    if (system.OpenLockFile(tokenPath, token, error) == DosCode::Ok) {
        if (system.IsPlainFile(token)) result.holder = ParseFolderHoldRecord(system.ReadRecord(token));
        system.CloseLockFile(token);
    }
    result.holder.takeoverToken = true;
    return result;
}

// Deletes the stale lock file open as handle, which this call closes, under
// the takeover token. Ok when the stale file is gone (by this start's hand or
// another's before the token was made): the exclusive create of the lock file
// decides who holds next. A token in the way is LockViolation, with its maker.
FolderHoldResult TakeStaleHoldOver(FolderHoldSystem& system, const std::string& folder, HostHandle handle,
                                   const FolderHolder& myself) {
    const std::string path = FolderHoldPath(folder);
    const std::string tokenPath = FolderHoldTokenPath(folder);
    HostHandle token = NoHostHandle;
    int error = 0;
    const FolderHoldSystem::Made made = system.MakeLockFile(tokenPath, token, error);
    if (made != FolderHoldSystem::Made::Made) {
        system.CloseLockFile(handle);
        if (made == FolderHoldSystem::Made::Failed) return {DosCode::AccessDenied, error, NoHostHandle, {}};
        return TokenInTheWay(system, tokenPath);
    }
    // The record says who took the token, should it be left behind.
    FolderHoldResult result;
    if (system.WriteRecord(token, FolderHoldRecord(myself), true)) {
        // Under the token no other start deletes the stale file, and a new
        // hold under the name is made only once it is gone: the file still
        // in place is the one found stale.
        const bool stillThere = system.IsAtPath(handle, path);
        // Closed first: Windows keeps a deleted file's name while it is open.
        system.CloseLockFile(handle);
        if (stillThere) system.DeleteLockFile(path);
    } else {
        system.CloseLockFile(handle);
        result = {DosCode::AccessDenied, 0, NoHostHandle, {}};
    }
    system.CloseLockFile(token);
    system.DeleteLockFile(tokenPath);
    return result;
}

}  // namespace

FolderHoldResult TakeFolderHold(FolderHoldSystem& system, const std::string& folder) {
    const std::string path = FolderHoldPath(folder);
    const FolderHolder myself = system.Myself();
    FolderHoldResult result;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        HostHandle handle = NoHostHandle;
        int error = 0;
        const FolderHoldSystem::Made made = system.MakeLockFile(path, handle, error);
        if (made == FolderHoldSystem::Made::Failed) return {DosCode::AccessDenied, error, NoHostHandle, {}};
        if (made == FolderHoldSystem::Made::Exists) {
            const std::uint16_t code = system.OpenLockFile(path, handle, error);
            if (code == DosCode::FileNotFound) continue;  // its holder gave it back meanwhile
            if (code != 0) {
                if (!system.PlainFileAt(path)) return NotAHold();
                return {code, error, NoHostHandle, {}};
            }
            // Written through a second name, the record would land in
            // another file (dir.dat, say); a folder or a FIFO is no hold.
            if (!system.IsPlainFile(handle)) {
                system.CloseLockFile(handle);
                return NotAHold();
            }
        }
        const FolderHoldSystem::Range range = system.LockRange(handle, error);
        if (range == FolderHoldSystem::Range::Failed) {
            system.CloseLockFile(handle);
            return {DosCode::AccessDenied, error, NoHostHandle, {}};
        }
        if (range == FolderHoldSystem::Range::Held) {
            result.holder = ParseFolderHoldRecord(system.ReadRecord(handle));
            system.CloseLockFile(handle);
            result.code = DosCode::LockViolation;
            return result;
        }
        if (made == FolderHoldSystem::Made::Exists) {
            // A file of someone else's under the name is no hold to take over.
            const std::string record = system.ReadRecord(handle);
            if (!ParseFolderHoldRecord(record).known && !BlankFolderHoldRecord(record)) {
                system.CloseLockFile(handle);
                return NotAHold();
            }
        }
        if (made == FolderHoldSystem::Made::Exists && range == FolderHoldSystem::Range::NoLocks) {
            // Without locks only a holder provably gone leaves a stale file;
            // it is deleted under the takeover token, and the exclusive
            // create decides who is next.
            const FolderHolder holder = ParseFolderHoldRecord(system.ReadRecord(handle));
            const bool gone = holder.known && holder.system == myself.system && holder.hostName == myself.hostName &&
                              holder.processId != myself.processId && system.ProcessGone(holder.processId);
            if (!gone) {
                system.CloseLockFile(handle);
                result.holder = holder;
                result.code = DosCode::LockViolation;
                return result;
            }
            const FolderHoldResult takeover = TakeStaleHoldOver(system, folder, handle, myself);
            if (takeover.code != DosCode::Ok) return takeover;
            continue;
        }
        // A file given back, or made anew, between our open and our lock is not the hold.
        if (!system.IsAtPath(handle, path)) {
            system.CloseLockFile(handle);
            continue;
        }
        // Where the byte-range lock holds, the lock is the hold and the
        // record only names its holder: a record a power cut took leaves a
        // blank file that the next start takes over. Without locks the
        // record is the hold, so it is on stable storage before it counts.
        const bool durable = range == FolderHoldSystem::Range::NoLocks;
        if (!system.WriteRecord(handle, FolderHoldRecord(myself), durable)) {
            GiveFolderHoldBack(system, folder, handle);
            return {DosCode::AccessDenied, 0, NoHostHandle, {}};
        }
        result.code = DosCode::Ok;
        result.handle = handle;
        return result;
    }
    result.code = DosCode::LockViolation;
    return result;
}

void GiveFolderHoldBack(FolderHoldSystem& system, const std::string& folder, HostHandle handle) {
    system.DeleteLockFile(FolderHoldPath(folder));
    system.CloseLockFile(handle);
}

}  // namespace s2
