#include "platform/host/host_batch.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/host/dos_codes.hpp"

#ifndef _WIN32
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace s2 {

namespace {

// Helpers take no signal: they start with every signal blocked, so that the
// signals that come meanwhile go to the program's own thread. On POSIX
// systems a helper has a small stack of its own (it only waits for the
// system; a copy's buffer is on the heap), not the 8 MiB a thread gets
// otherwise, and shares the program's malloc arena (see Helpers).
#ifndef _WIN32
constexpr std::size_t HelperStackSize = 256 * 1024;

void* RunHelper(void* work) {
    const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(work));
    (*owned)();
    return nullptr;
}
#endif

}  // namespace

bool StartHelperThread(const std::function<void()>& work) {
#ifndef _WIN32
    auto owned = std::make_unique<std::function<void()>>(work);
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>(HelperStackSize, PTHREAD_STACK_MIN));
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t helper;
    const bool started = pthread_create(&helper, &attributes, RunHelper, owned.get()) == 0;
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (started) static_cast<void>(owned.release());
    return started;
#else
    try {
        std::thread(work).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
#endif
}

namespace {

// A commit's answer, also where it throws: a heap that gives out is DOS's
// out of memory, which ends the program in its report; anything else is a
// failure of that commit alone.
HostAnswer Answered(const HostCommit& commit) {
    try {
        return commit();
    } catch (const std::bad_alloc&) {
        return {DosCode::HeapOverflow, 0};
    } catch (...) {
        return {DosCode::AccessDenied, 0};
    }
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
// finds no helper idle and then kept, idle between batches: starting a
// thread costs tens of microseconds, more than most commits' own work on
// the processor (a batch's own threads, joined at its end, made an
// installation of small files about a tenth slower). One batch runs at a
// time, as the program gives them from its one thread. The helpers are
// never stopped: they wait for work until the process ends, which is why
// the pool itself is never destroyed either.
class Helpers {
public:
    // The process's pool, made at its first batch. A child of fork() has
    // none of its parent's helpers: its first batch makes a pool of its own.
    // (The program forks nowhere, and never while a batch runs, so no lock
    // of the pool is held across a fork.)
    static Helpers& Shared() {
        static const bool oneArena = [] {
#ifdef __GLIBC__
            // Every thread of the program allocates from the one arena: a
            // helper's few small allocations are not worth an arena of
            // 64 MiB of address space, and its start, of its own.
            mallopt(M_ARENA_MAX, 1);
#endif
            return true;
        }();
        static_cast<void>(oneArena);
#ifndef _WIN32
        if (shared_ == nullptr || owner_ != getpid()) {
            shared_ = new Helpers;
            owner_ = getpid();
        }
#else
        if (shared_ == nullptr) shared_ = new Helpers;
#endif
        return *shared_;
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
        // The pool never points at a batch that has gone, whatever throws.
        const auto finish = [&] {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!batch.waiting.empty()) RunFirst(lock, batch, false);
            while (batch.running != 0) done_.wait(lock);
            batch_ = nullptr;
        };
        try {
            for (HostCommit commit; next(commit, runOne); commit = nullptr) {
                std::lock_guard<std::mutex> lock(mutex_);
                // The answer's place first: a commit waits only with one.
                batch.answers.emplace_back();
                batch.waiting.push_back({batch.answers.size() - 1, std::move(commit)});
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
        if (!StartHelperThread([this] { Work(); })) return false;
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
        const HostAnswer answer = Answered(commit);
        lock.lock();
        batch.answers[place] = answer;
        --batch.running;
        if (helper) --batch.helping;
        done_.notify_all();
        if (HasWork()) more_.notify_one();
    }

    static inline Helpers* shared_ = nullptr;
#ifndef _WIN32
    static inline pid_t owner_ = 0;  // the process that made shared_
#endif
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
