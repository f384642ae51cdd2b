#include "platform/host_batch.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace s2 {

namespace {

// A helper thread, or none where the system gives no more. Helpers take no
// signal: they start with every signal blocked, so that the signals that
// come meanwhile go to the program's own thread.
std::thread StartHelper(const std::function<void()>& work) {
#ifndef _WIN32
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
#endif
    std::thread helper;
    try {
        helper = std::thread(work);
    } catch (const std::system_error&) {
    }
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
    return helper;
}

// The commits given so far, taken in their order by whichever thread is free.
class Queue {
public:
    // Adds a commit; true when no thread is waiting for work, so that one more may help.
    bool Add(HostCommit commit) {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back({answers_.size(), std::move(commit)});
        answers_.emplace_back();
        const bool nobodyIdle = idle_ == 0;
        more_.notify_one();
        return nobodyIdle;
    }
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        more_.notify_all();
    }
    // Runs one commit that waits for a thread, if there is one.
    bool RunOne() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (waiting_.empty()) return false;
        RunFirst(lock);
        return true;
    }
    // Runs commits until none is left and no more can come.
    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            more_.wait(lock, [this] { return closed_ || !waiting_.empty(); });
            --idle_;
            if (waiting_.empty()) return;
            RunFirst(lock);
        }
    }
    // The answers in the order the commits were given.
    std::vector<HostAnswer> Answers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return {answers_.begin(), answers_.end()};
    }

private:
    struct Waiting {
        std::size_t place;
        HostCommit commit;
    };
    // Takes the first commit that waits and runs it without the lock held.
    void RunFirst(std::unique_lock<std::mutex>& lock) {
        auto [place, commit] = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        const HostAnswer answer = commit();
        lock.lock();
        answers_[place] = answer;
    }
    std::mutex mutex_;
    std::condition_variable more_;
    std::deque<Waiting> waiting_;
    std::deque<HostAnswer> answers_;
    std::size_t idle_ = 0;
    bool closed_ = false;
};

}  // namespace

// Each thread takes the next commit not yet taken until none is left, so a
// batch larger than the threads still runs as many at once as there are. The
// program stays single-threaded in all it does: the helpers only wait for the
// system, touch nothing but their own answer, and are joined before return.
std::vector<HostAnswer> RunBatchAsTheyCome(const std::function<bool(HostCommit&, const HostRunOne& runOne)>& next,
                                           std::size_t threads) {
    Queue queue;
    const HostRunOne runOne = [&queue] { return queue.RunOne(); };
    std::vector<std::thread> helpers;
    const auto joinAll = [&] {
        queue.Close();
        for (std::thread& helper : helpers) helper.join();
    };
    try {
        for (HostCommit commit; next(commit, runOne); commit = nullptr) {
            // The calling thread is the last of the batch's threads.
            if (queue.Add(std::move(commit)) && helpers.size() + 1 < threads) {
                std::thread helper = StartHelper([&queue] { queue.Work(); });
                if (helper.joinable()) helpers.push_back(std::move(helper));
            }
        }
    } catch (...) {
        joinAll();
        throw;
    }
    queue.Close();
    queue.Work();
    joinAll();
    return queue.Answers();
}

std::vector<HostAnswer> RunBatch(const std::vector<HostCommit>& commits) {
    std::size_t given = 0;
    return RunBatchAsTheyCome([&](HostCommit& commit, const HostRunOne&) {
        if (given == commits.size()) return false;
        commit = commits[given++];
        return true;
    });
}

std::vector<std::uint16_t> BatchCodes(const std::vector<HostAnswer>& answers, int& firstError) {
    firstError = 0;
    bool failed = false;
    std::vector<std::uint16_t> codes;
    codes.reserve(answers.size());
    for (const HostAnswer& answer : answers) {
        if (answer.code != 0 && !failed) {
            failed = true;
            firstError = answer.error;
        }
        codes.push_back(answer.code);
    }
    return codes;
}

}  // namespace s2
