#pragma once
// Deleting a file without waiting for its space to be given back. Where the
// file system frees a file's blocks inside the call that removes its last
// name, and frees them slowly (ext4 without a journal and mounted with
// discard trims each freed extent there and then: about half a millisecond
// a file), the deletion holds the file open, removes the name, and a thread
// of its own closes the file a moment later (Delay), which is when the
// space goes: the commits that follow a deletion (the folder's, above all)
// then do not wait behind the trimming. The name is gone when Delete
// returns, as with a plain unlink.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace s2 {

class SpaceRelease {
public:
    static constexpr std::chrono::milliseconds Delay{20};

    SpaceRelease() = default;
    // Closes every file still held, at once, and waits until they are.
    ~SpaceRelease();
    SpaceRelease(const SpaceRelease&) = delete;
    SpaceRelease& operator=(const SpaceRelease&) = delete;

    // unlink(path): 0 or the error number.
    int Delete(const std::string& path);

private:
    void HandOver(int descriptor);
    void Run();

    std::mutex mutex_;
    std::condition_variable work_;
    struct Held {
        int descriptor;
        std::chrono::steady_clock::time_point due;
    };
    std::deque<Held> waiting_;
    bool stopping_ = false;
    bool started_ = false, ended_ = false;  // the thread, a helper of the host's
};

}  // namespace s2
