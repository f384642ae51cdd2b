#include "platform/posix/space_release.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/host_batch.hpp"

#ifdef __linux__
#include <sys/vfs.h>
#endif

namespace s2 {

namespace {

// Local file systems that free a deleted file at its last close, where the
// space can be given back later. FUSE and network file systems keep a
// deleted file that is still open under a hidden name of their own, which
// would show in the folder: there the file is deleted as it is.
bool FreesAtLastClose(int descriptor) {
#ifdef __linux__
    struct statfs system {};
    if (fstatfs(descriptor, &system) != 0) return false;
    switch (static_cast<unsigned long>(system.f_type)) {
        case 0xEF53UL:      // ext2, ext3, ext4
        case 0x58465342UL:  // XFS
        case 0x9123683EUL:  // Btrfs
        case 0xF2F52010UL:  // F2FS
            return true;
        default: return false;
    }
#else
    static_cast<void>(descriptor);
    return false;
#endif
}

}  // namespace

SpaceRelease::~SpaceRelease() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    std::unique_lock<std::mutex> lock(mutex_);
    work_.wait(lock, [this] { return !started_ || ended_; });
    for (const Held& held : waiting_) close(held.descriptor);
}

int SpaceRelease::Delete(const std::string& path) {
    // Only a regular file this process may read is held: a link is removed
    // as the link it is, anything else as it is.
    int held = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (held >= 0) {
        struct stat info {};
        if (fstat(held, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_blocks == 0 ||
            !FreesAtLastClose(held)) {
            close(held);
            held = -1;
        }
    }
    if (unlink(path.c_str()) != 0) {
        const int error = errno;
        if (held >= 0) close(held);
        return error;
    }
    if (held >= 0) HandOver(held);
    return 0;
}

void SpaceRelease::HandOver(int descriptor) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_) {
        started_ = StartHelperThread([this] { Run(); });
        if (!started_) {
            // No thread to be had: the space goes now.
            lock.unlock();
            close(descriptor);
            return;
        }
    }
    waiting_.push_back({descriptor, std::chrono::steady_clock::now() + Delay});
    lock.unlock();
    work_.notify_one();
}

void SpaceRelease::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) {
            // The end: the destructor goes on once it hears of it.
            ended_ = true;
            work_.notify_all();
            return;
        }
        // Each waits for its moment, unless the end has come; the first is
        // due first, as they come in order.
        work_.wait_until(lock, waiting_.front().due, [this] { return stopping_; });
        const int descriptor = waiting_.front().descriptor;
        waiting_.pop_front();
        lock.unlock();
        close(descriptor);
        lock.lock();
    }
}

}  // namespace s2
