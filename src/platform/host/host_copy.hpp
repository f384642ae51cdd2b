#pragma once
// The copy between two open files that every host can do: reads and writes
// through a buffer, for hosts or file systems that cannot copy inside the
// kernel; and the batch of a host's items run over the shared batch code.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/host/host_batch.hpp"

namespace s2 {

// A read or a write of a copy that answers for itself, with no state of a
// host touched: what a copy on a batch's thread may call.
using HostRead = std::function<HostAnswer(void* buffer, std::size_t count, std::size_t& done)>;
using HostWrite = std::function<HostAnswer(const void* buffer, std::size_t count, std::size_t& done)>;

// Copies up to count bytes, a buffer of at most 1 MiB at a time; done says
// how many were stored. A source that ends first is no error (done is then
// short); a write that stores nothing and names no error is ShortWrite.
HostAnswer CopyThroughBuffer(const HostRead& read, const HostWrite& write, std::uint64_t count, std::uint64_t& done);

// What one copy of a batch answers once its bytes are copied: ShortRead when
// the source ended first, else the answer of sync (the target's commit).
HostAnswer CopiedThenSynced(const HostAnswer& copied, std::uint64_t done, std::uint64_t count,
                            const std::function<HostAnswer()>& sync);

// Runs a batch that comes one item at a time on the host's threads: each
// item is turned into its commit by commitOf as it comes (see
// RunBatchAsTheyCome).
std::vector<HostAnswer> RunItemsAsTheyCome(const HostBatchSource& next,
                                           const std::function<HostCommit(const HostBatchItem&)>& commitOf,
                                           std::size_t threads = BatchThreads);

}  // namespace s2
