/*
 * Copies bytes between open files through a buffer, and runs a host's batch of copies, syncs and
 * folder commits, in which an Await item holds the caller back until the syncs given before it are
 * done. RunItemsAsTheyCome turns items into commits for the shared queue, and a counter under a
 * mutex tells an Await when syncs on other threads have finished. HostFiles::SyncAsTheyCome
 * instead copies at once on the caller's thread and gathers handles for SyncTogether. In both, an
 * item's answer stands at the place where the item was given, Await items included.
 */
#include "platform/host_copy.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace s2 {

HostAnswer CopyThroughBuffer(const HostRead& read, const HostWrite& write, std::uint64_t count, std::uint64_t& done) {
    done = 0;
    // A count of 2,621,440 is asked for as 1,048,576 twice and then 524,288. A count of 0 makes an
    // empty buffer, and the loop is never entered.
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(count, std::uint64_t{1} << 20)));
    while (done < count) {
        std::size_t got = 0;
        const std::size_t asked = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, buffer.size()));
        if (const HostAnswer answer = read(buffer.data(), asked, got); answer.code != DosCode::Ok) return answer;
        if (got == 0) return {};  // the source ended first: done says where
        // A write may store only part of the block: with 100 bytes read and 60 stored, the next
        // turn offers the 40 from offset 60. done grows with each write, so after a failure it
        // counts the bytes stored, not the bytes read.
        for (std::size_t stored = 0; stored < got;) {
            std::size_t put = 0;
            if (const HostAnswer answer = write(buffer.data() + stored, got - stored, put); answer.code != DosCode::Ok)
                return answer;
            // A write that stores nothing and says no error leaves nothing to wait for.
            if (put == 0) return {DosCode::ShortWrite, 0};
            stored += put;
            done += put;
        }
    }
    return {};
}

// Starts wherever the two handles stand, since it never seeks. The answers carry error 0 because
// only the code is handed back.
std::uint16_t CopyByBuffer(HostFiles& host, HostHandle from, HostHandle to, std::uint64_t count, std::uint64_t& done) {
    const HostRead read = [&](void* buffer, std::size_t asked, std::size_t& got) -> HostAnswer {
        return {host.Read(from, buffer, asked, got), 0};
    };
    const HostWrite write = [&](const void* buffer, std::size_t asked, std::size_t& put) -> HostAnswer {
        return {host.Write(to, buffer, asked, put), 0};
    };
    return CopyThroughBuffer(read, write, count, done).code;
}

HostAnswer CopiedThenSynced(const HostAnswer& copied, std::uint64_t done, std::uint64_t count,
                            const std::function<HostAnswer()>& sync) {
    // A copy that failed is usually short as well, so its own code is tested first; otherwise
    // ShortRead would hide the cause.
    if (copied.code != DosCode::Ok) return copied;
    if (done != count) return {DosCode::ShortRead, 0};
    return sync();
}

namespace {

// The Sync items of a batch given so far and those done, for its Await items.
class SyncsDone {
public:
    HostCommit Watched(HostCommit commit) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted when the commit is made, not when it runs, so that Wait also waits for syncs
        // still in the queue.
        ++given_;
        return [this, commit = std::move(commit)] {
            const HostAnswer answer = commit();
            // Locked only after the commit has run, so that syncs on several threads can overlap.
            std::lock_guard<std::mutex> done(mutex_);
            ++done_;
            if (answer.code != DosCode::Ok && first_.code == DosCode::Ok) first_ = {answer.code, answer.error};
            changed_.notify_all();
            return answer;
        };
    }
    // Waits until every Sync item given is done, running commits that wait
    // for a thread meanwhile: the ones awaited may be among them.
    HostItemAnswer Wait(const HostRunOne& runOne) {
        // Without this loop a batch on one thread would wait forever, as nobody else could run the
        // queued syncs. Once runOne finds the queue empty, the syncs still missing are under way
        // on other threads, and the wait below is for those.
        while (!Done() && runOne()) {
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return done_ == given_; });
        return first_;
    }

private:
    bool Done() {
        std::lock_guard<std::mutex> lock(mutex_);
        return done_ == given_;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t given_ = 0;
    std::size_t done_ = 0;
    // The first failure to finish, which need not be the first given. It is not reset, so a later
    // Await reports it again.
    HostItemAnswer first_;
};

}  // namespace

std::vector<HostItemAnswer> RunItemsAsTheyCome(const HostBatchSource& next,
                                               const std::function<HostCommit(const HostBatchItem&)>& commitOf,
                                               std::size_t threads) {
    // The watched commits point to this object, so it must outlive the batch; RunBatchAsTheyCome
    // joins its helpers before it returns or throws.
    SyncsDone syncs;
    const std::vector<HostAnswer> answers = RunBatchAsTheyCome(
        [&](HostCommit& commit, const HostRunOne& runOne) {
            HostBatchItem item;
            if (!next(item)) return false;
            switch (item.kind) {
                case HostBatchItem::Kind::Await:
                    // Waited for here, on the caller's thread, before the next item is made.
                    *item.awaited = syncs.Wait(runOne);
                    // An empty commit still takes a place in the queue, which keeps the answers in
                    // step with the items.
                    commit = [] { return HostAnswer{}; };
                    break;
                case HostBatchItem::Kind::Sync: commit = syncs.Watched(commitOf(item)); break;
                default: commit = commitOf(item); break;
            }
            return true;
        },
        threads);
    std::vector<HostItemAnswer> items;
    items.reserve(answers.size());
    for (const HostAnswer& answer : answers) items.push_back({answer.code, answer.error});
    return items;
}

std::vector<HostItemAnswer> HostFiles::SyncAsTheyCome(const HostBatchSource& next) {
    std::vector<HostItemAnswer> answers;
    // These three lists run in parallel: a handle still to be synced, the place of its item among
    // the answers, and whether a Copy brought it.
    std::vector<HostHandle> handles;
    std::vector<std::size_t> handleItems;
    std::vector<bool> isCopy;
    const std::string* folder = nullptr;
    std::string lastFolder;
    bool copyFailed = false;
    for (HostBatchItem item; next(item); item = {}) {
        answers.emplace_back();
        switch (item.kind) {
            case HostBatchItem::Kind::Copy: {
                std::uint64_t done = 0;
                std::uint16_t code = copyFailed ? DosCode::Ok : Copy(item.from, item.handle, item.count, done);
                const int error = code != DosCode::Ok ? LastHostError() : 0;
                if (code == DosCode::Ok && !copyFailed && done != item.count) code = DosCode::ShortRead;
                answers.back() = {code, error};
                copyFailed = copyFailed || code != DosCode::Ok;
                handles.push_back(item.handle);
                handleItems.push_back(answers.size() - 1);
                isCopy.push_back(true);
                break;
            }
            case HostBatchItem::Kind::Sync:
                handles.push_back(item.handle);
                handleItems.push_back(answers.size() - 1);
                isCopy.push_back(false);
                break;
            case HostBatchItem::Kind::Await: {
                // The Sync items so far are synced now, as a batch of their own.
                std::vector<HostHandle> syncs;
                std::vector<std::size_t> syncItems;
                for (std::size_t k = 0; k < handles.size(); ++k) {
                    if (isCopy[k]) continue;
                    syncs.push_back(handles[k]);
                    syncItems.push_back(handleItems[k]);
                }
                HostItemAnswer first;
                if (!syncs.empty()) {
                    const std::vector<std::uint16_t> codes = SyncTogether(syncs, nullptr);
                    const int error = LastHostError();
                    for (std::size_t k = 0; k < codes.size(); ++k) {
                        if (codes[k] == DosCode::Ok) continue;
                        // SyncTogether leaves one error number, that of the first failure, so
                        // later failures get 0. first must therefore be set after this line.
                        answers[syncItems[k]] = {codes[k], first.code == DosCode::Ok ? error : 0};
                        if (first.code == DosCode::Ok) first = answers[syncItems[k]];
                    }
                }
                *item.awaited = first;
                // What is synced is not synced again.
                for (std::size_t k = handles.size(); k-- > 0;) {
                    if (isCopy[k]) continue;
                    handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(k));
                    handleItems.erase(handleItems.begin() + static_cast<std::ptrdiff_t>(k));
                    isCopy.erase(isCopy.begin() + static_cast<std::ptrdiff_t>(k));
                }
                break;
            }
            case HostBatchItem::Kind::Folder:
                // Kept as a copy because item is reset before the next turn, while the pointer is
                // used after the loop.
                lastFolder = item.folder;
                folder = &lastFolder;
                break;
        }
    }
    if (copyFailed) return answers;
    if (handles.empty() && folder == nullptr) return answers;
    const std::vector<std::uint16_t> codes = SyncTogether(handles, folder);
    const int error = LastHostError();
    bool first = true;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        // The folder's code comes after those of the handles: with two handles, k = 2 is the
        // folder. It goes to the last answer, so the Folder item must be the last one given.
        const std::size_t item = k < handleItems.size() ? handleItems[k] : answers.size() - 1;
        if (codes[k] == DosCode::Ok) continue;
        answers[item] = {codes[k], first ? error : 0};
        first = false;
    }
    return answers;
}

}  // namespace s2
