#pragma once
// A batch of commits to stable storage that the hosts run together: a file
// system that journals commits several at once when they arrive together,
// so a batch costs about one commit's wait instead of one per file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/host_answer.hpp"
#include "platform/host/host_handle.hpp"

namespace s2 {

// The most threads a batch runs on, the calling one among them: enough for
// the seven components, the journal and the folder of an installation to
// wait together while the calling one waits for the journal alone.
inline constexpr std::size_t BatchThreads = 10;

// One commit of a batch. It may run on a thread of its own: it touches
// nothing but the file it commits. One that throws answers for itself:
// std::bad_alloc as HeapOverflow, anything else as AccessDenied.
using HostCommit = std::function<HostAnswer()>;

// Runs the commits and returns when all are done, with their answers in the
// order given.
std::vector<HostAnswer> RunBatch(const std::vector<HostCommit>& commits);

// The same for commits that come one at a time: next gives the next one
// and returns true, or returns false when there are no more. Each begins as
// soon as it is given, while the caller's thread goes on to the next; once
// all are given, that thread helps with the rest. next runs on the caller's
// thread only; when it throws, the commits given are still run to their
// end before the exception goes on. Where next must wait for commits it
// gave, it calls runOne meanwhile: that runs one commit still waiting for a
// thread on the caller's, and says false when none is waiting. threads is
// the most the batch runs on, the caller's among them. The helper threads
// are started by the first batches that find none idle and then kept for
// the process's life; no thread is started before the first batch.
using HostRunOne = std::function<bool()>;
std::vector<HostAnswer> RunBatchAsTheyCome(const std::function<bool(HostCommit&, const HostRunOne& runOne)>& next,
                                           std::size_t threads = BatchThreads);

// Starts work on a helper thread of its own, detached, and returns true; or
// false where the system gives no more threads. A helper takes no signal
// (the program's own thread gets them all) and, on POSIX systems, has a
// small stack (it waits for the system; buffers are on the heap).
bool StartHelperThread(const std::function<void()>& work);

// One item of a batch of a host's files that comes one item at a time
// (HostFiles::SyncAsTheyCome, RunItemsAsTheyCome).
struct HostBatchItem {
    enum class Kind {
        Copy,    // count bytes from from's position to handle's, both moving on; then Sync of handle
        Sync,    // Sync of handle
        Await,   // waits until every Sync item before it is done, and puts the
                 // first failure among them (or 0) in *awaited; answers 0
        Folder,  // SyncFolder of folder: the batch's last item
    };
    Kind kind = Kind::Sync;
    HostHandle from = NoHostHandle;
    HostHandle handle = NoHostHandle;
    std::uint64_t count = 0;
    std::string folder;
    HostAnswer* awaited = nullptr;
};
// Gives the next item of a batch and returns true, or returns false when
// there are none left. It runs on the caller's thread and may throw.
using HostBatchSource = std::function<bool(HostBatchItem& item)>;

// The codes of the answers, and the error of the first that failed (0 when none did).
std::vector<std::uint16_t> BatchCodes(const std::vector<HostAnswer>& answers, int& firstError);

}  // namespace s2
