#include "platform/host/host_files.hpp"

#include "platform/host/host_copy.hpp"

namespace s2 {

// The batch code every host runs, here on the caller's thread alone: a host
// whose own calls are not made for several threads at once stays correct.
std::vector<HostAnswer> HostFiles::SyncAsTheyCome(const HostBatchSource& next) {
    const auto answerOf = [this](std::uint16_t code) { return HostAnswer{code, code != 0 ? HostErrorFor(code) : 0}; };
    return RunItemsAsTheyCome(
        next,
        [&](const HostBatchItem& item) -> HostCommit {
            switch (item.kind) {
                case HostBatchItem::Kind::Copy:
                    return [this, answerOf, from = item.from, to = item.handle, count = item.count] {
                        std::uint64_t done = 0;
                        const HostAnswer copied = answerOf(Copy(from, to, count, done));
                        return CopiedThenSynced(copied, done, count, [&] { return answerOf(Sync(to)); });
                    };
                case HostBatchItem::Kind::Sync:
                    return [this, answerOf, handle = item.handle] { return answerOf(Sync(handle)); };
                case HostBatchItem::Kind::Await: return [] { return HostAnswer{}; };  // waited for by the batch
                case HostBatchItem::Kind::Folder: break;
            }
            return [this, answerOf, folder = item.folder] { return answerOf(SyncFolder(folder)); };
        },
        1);
}

}  // namespace s2
