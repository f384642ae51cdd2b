#include "platform/host/host_copy.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/host/dos_codes.hpp"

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

}  // namespace s2
