#include "platform/host/host_copy.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace s2 {

HostAnswer CopyThroughBuffer(const HostRead& read, const HostWrite& write, std::uint64_t count, std::uint64_t& done) {
    done = 0;
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(count, std::uint64_t{1} << 20)));
    while (done < count) {
        std::size_t got = 0;
        const std::size_t asked = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, buffer.size()));
        if (const HostAnswer answer = read(buffer.data(), asked, got); answer.code != DosCode::Ok) return answer;
        if (got == 0) return {};  // the source ended first: done says where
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

HostAnswer CopiedThenSynced(const HostAnswer& copied, std::uint64_t done, std::uint64_t count,
                            const std::function<HostAnswer()>& sync) {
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
        ++given_;
        return [this, commit = std::move(commit)] {
            const HostAnswer answer = commit();
            std::lock_guard<std::mutex> done(mutex_);
            ++done_;
            if (answer.code != DosCode::Ok && first_.code == DosCode::Ok) first_ = answer;
            changed_.notify_all();
            return answer;
        };
    }
    // Waits until every Sync item given is done, running commits that wait
    // for a thread meanwhile: the ones awaited may be among them.
    HostAnswer Wait(const HostRunOne& runOne) {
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
    HostAnswer first_;
};

}  // namespace

std::vector<HostAnswer> RunItemsAsTheyCome(const HostBatchSource& next,
                                           const std::function<HostCommit(const HostBatchItem&)>& commitOf,
                                           std::size_t threads) {
    SyncsDone syncs;
    return RunBatchAsTheyCome(
        [&](HostCommit& commit, const HostRunOne& runOne) {
            HostBatchItem item;
            if (!next(item)) return false;
            switch (item.kind) {
                case HostBatchItem::Kind::Await:
                    // Waited for here, on the caller's thread, before the next item is made.
                    *item.awaited = syncs.Wait(runOne);
                    commit = [] { return HostAnswer{}; };
                    break;
                case HostBatchItem::Kind::Sync: commit = syncs.Watched(commitOf(item)); break;
                default: commit = commitOf(item); break;
            }
            return true;
        },
        threads);
}

std::vector<HostAnswer> HostFiles::SyncAsTheyCome(const HostBatchSource& next) {
    std::vector<HostAnswer> answers;
    // The handles still to sync and the items they answer for: the copies'
    // targets, and the Sync items since the last Await.
    struct Pending {
        std::vector<HostHandle> handles;
        std::vector<std::size_t> items;
        void Add(HostHandle handle, std::size_t item) {
            handles.push_back(handle);
            items.push_back(item);
        }
    };
    Pending copies;
    Pending syncs;
    // Syncs what is pending together (with the folder unless null) and
    // gives each failure to its item, the host's error to the first.
    const auto syncTogether = [&](const Pending& pending, const std::string* folder, std::size_t folderItem) {
        HostAnswer first;
        const std::vector<std::uint16_t> codes = SyncTogether(pending.handles, folder);
        const int error = LastHostError();
        for (std::size_t k = 0; k < codes.size(); ++k) {
            if (codes[k] == DosCode::Ok) continue;
            HostAnswer& answer = answers[k < pending.items.size() ? pending.items[k] : folderItem];
            answer = {codes[k], first.code == DosCode::Ok ? error : 0};
            if (first.code == DosCode::Ok) first = answer;
        }
        return first;
    };
    std::string folder;
    bool withFolder = false;
    bool copyFailed = false;
    for (HostBatchItem item; next(item); item = {}) {
        answers.emplace_back();
        const std::size_t place = answers.size() - 1;
        switch (item.kind) {
            case HostBatchItem::Kind::Copy: {
                if (copyFailed) break;
                std::uint64_t done = 0;
                std::uint16_t code = Copy(item.from, item.handle, item.count, done);
                const int error = code != DosCode::Ok ? LastHostError() : 0;
                if (code == DosCode::Ok && done != item.count) code = DosCode::ShortRead;
                answers[place] = {code, error};
                copyFailed = code != DosCode::Ok;
                copies.Add(item.handle, place);
                break;
            }
            case HostBatchItem::Kind::Sync: syncs.Add(item.handle, place); break;
            case HostBatchItem::Kind::Await:
                // The Sync items so far are synced now, as a batch of their own.
                *item.awaited = syncs.handles.empty() ? HostAnswer{} : syncTogether(syncs, nullptr, place);
                syncs = {};
                break;
            case HostBatchItem::Kind::Folder:
                folder = item.folder;
                withFolder = true;
                break;
        }
    }
    if (copyFailed || (copies.handles.empty() && syncs.handles.empty() && !withFolder)) return answers;
    for (std::size_t k = 0; k < syncs.handles.size(); ++k) copies.Add(syncs.handles[k], syncs.items[k]);
    syncTogether(copies, withFolder ? &folder : nullptr, answers.size() - 1);
    return answers;
}

}  // namespace s2
