#include "platform/host/host_batch.hpp"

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

// One batch's commits: those given and not yet taken, in their order, and
// the answers in their places.
struct Batch {
    struct Waiting {
        std::size_t place;
        HostCommit commit;
    };
    std::deque<Waiting> waiting;
    std::deque<HostAnswer> answers;
    std::size_t helpersAllowed = 0;  // besides the caller's thread
    std::size_t helping = 0;         // helpers running a commit of it now
    std::size_t running = 0;         // commits begun and not yet answered
};

// The helper threads of the process's batches. Each is started when a batch
// finds no helper idle, or ahead of time (StartBatchHelpers), and then kept,
// idle between batches: starting a thread costs tens of microseconds, more
// than most commits' own work on the processor. One batch runs at a time,
// as the program gives them from its one thread. The helpers are never
// stopped: they wait for work until the process ends, which is why the pool
// itself is never destroyed either.
class Helpers {
public:
    static Helpers& Shared() {
        static Helpers* const first = [] {
            shared_ = new Helpers;
#ifndef _WIN32
            // A child of fork() has none of the helpers, and a lock of the
            // pool that a helper held when the process forked would stay
            // held there for ever: the fork waits until the lock is free,
            // and the child starts from a pool of its own.
            pthread_atfork([] { shared_->mutex_.lock(); }, [] { shared_->mutex_.unlock(); },
                           [] { shared_ = new Helpers; });
#endif
            return shared_;
        }();
        static_cast<void>(first);
        return *shared_;
    }

    // Starts helpers until count are there. The caller starts one only,
    // which starts the others and then helps itself: a thread's start costs
    // the thread that makes it, and the caller is the program's own.
    void StartUpTo(std::size_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (started_ >= count) return;
        std::thread starter = StartHelper([this, count] {
            {
                std::lock_guard<std::mutex> startLock(mutex_);
                while (started_ < count && StartOne()) {
                }
            }
            Work();
        });
        if (!starter.joinable()) return;
        starter.detach();
        ++started_;
    }

    // Runs the batch's commits as next gives them, helpers taking them while
    // the caller's thread goes on; then the caller runs what is left and
    // waits for the rest.
    std::vector<HostAnswer> Run(const std::function<bool(HostCommit&, const HostRunOne& runOne)>& next,
                                std::size_t threads) {
        Batch batch;
        batch.helpersAllowed = threads > 0 ? threads - 1 : 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batch_ = &batch;
        }
        const HostRunOne runOne = [&] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (batch.waiting.empty()) return false;
            RunFirst(lock, batch, false);
            return true;
        };
        const auto finish = [&] {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!batch.waiting.empty()) RunFirst(lock, batch, false);
            done_.wait(lock, [&] { return batch.running == 0; });
            batch_ = nullptr;
        };
        try {
            for (HostCommit commit; next(commit, runOne); commit = nullptr) {
                std::lock_guard<std::mutex> lock(mutex_);
                batch.waiting.push_back({batch.answers.size(), std::move(commit)});
                batch.answers.emplace_back();
                // Each commit not yet taken wants an idle helper of its own.
                if (idle_ < batch.waiting.size() && started_ < batch.helpersAllowed) StartOne();
                more_.notify_one();
            }
        } catch (...) {
            finish();
            throw;
        }
        finish();
        return {batch.answers.begin(), batch.answers.end()};
    }

private:
    Helpers() = default;

    // With the lock held; false where the system gives no more threads.
    bool StartOne() {
        std::thread helper = StartHelper([this] { Work(); });
        if (!helper.joinable()) return false;
        helper.detach();
        ++started_;
        return true;
    }

    bool HasWork() const {
        return batch_ != nullptr && !batch_->waiting.empty() && batch_->helping < batch_->helpersAllowed;
    }

    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            more_.wait(lock, [this] { return HasWork(); });
            --idle_;
            RunFirst(lock, *batch_, true);
        }
    }

    // Takes the batch's first waiting commit and runs it without the lock held.
    void RunFirst(std::unique_lock<std::mutex>& lock, Batch& batch, bool helper) {
        auto [place, commit] = std::move(batch.waiting.front());
        batch.waiting.pop_front();
        ++batch.running;
        if (helper) ++batch.helping;
        lock.unlock();
        const HostAnswer answer = commit();
        lock.lock();
        batch.answers[place] = answer;
        --batch.running;
        if (helper) --batch.helping;
        done_.notify_all();
        if (HasWork()) more_.notify_one();
    }

    static inline Helpers* shared_ = nullptr;
    std::mutex mutex_;
    std::condition_variable more_;  // a commit waits for a helper
    std::condition_variable done_;  // a commit was answered
    Batch* batch_ = nullptr;
    std::size_t idle_ = 0;
    std::size_t started_ = 0;
};

}  // namespace

// The program stays single-threaded in all it does: the helpers only wait
// for the system and touch nothing but their own answer, and every commit
// is answered before return.
std::vector<HostAnswer> RunBatchAsTheyCome(const std::function<bool(HostCommit&, const HostRunOne& runOne)>& next,
                                           std::size_t threads) {
    return Helpers::Shared().Run(next, threads);
}

void StartBatchHelpers() { Helpers::Shared().StartUpTo(BatchThreads - 1); }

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
