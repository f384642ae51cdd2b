// The batch of commits that the hosts run together: every commit runs, its
// answer comes back in its place, and up to BatchThreads run at the same time.

#include "platform/host/host_batch.hpp"
#include "platform/host/host_copy.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace s2 {
namespace {

// Commits that each wait, at most a few seconds, until all of a group have begun.
class Meeting {
public:
    explicit Meeting(std::size_t expected) : expected_(expected) {}
    // True when all came while this one waited.
    bool ArriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrived_;
        waiting_.notify_all();
        return waiting_.wait_for(lock, std::chrono::seconds(5), [this] { return arrived_ >= expected_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable waiting_;
    std::size_t arrived_ = 0;
    std::size_t expected_;
};

TEST(HostBatch, CommitsOfABatchRunAtOnceUpToBatchThreads) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{7}, BatchThreads}) {
        SCOPED_TRACE(size);
        Meeting meeting(size);
        std::vector<HostCommit> commits;
        for (std::size_t i = 0; i < size; ++i)
            commits.push_back([&meeting] {
                return HostAnswer{meeting.ArriveAndWait() ? std::uint16_t{0} : std::uint16_t{1}, 0};
            });
        for (const HostAnswer& answer : RunBatch(commits)) EXPECT_EQ(answer.code, 0) << "a commit waited alone";
    }
}

// Past BatchThreads, the threads there are take the rest; the answers stay in order
// and the first failure's error is the batch's.
TEST(HostBatch, AnswersComeInTheirOrderWithTheFirstFailuresError) {
    std::vector<HostCommit> commits;
    for (int i = 0; i < 20; ++i)
        commits.push_back([i] { return HostAnswer{static_cast<std::uint16_t>(i % 7 == 3 ? 101 : 0), i}; });
    int firstError = -1;
    const std::vector<std::uint16_t> codes = BatchCodes(RunBatch(commits), firstError);
    ASSERT_EQ(codes.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(codes[static_cast<std::size_t>(i)], i % 7 == 3 ? 101 : 0) << i;
    EXPECT_EQ(firstError, 3);
    EXPECT_TRUE(RunBatch({}).empty());
    BatchCodes({HostAnswer{}}, firstError);
    EXPECT_EQ(firstError, 0);
}

// A commit begins as soon as it is given, while the caller makes the next;
// when making one fails, those given still run to their end before the
// failure goes on.
TEST(HostBatch, CommitsThatComeOneAtATimeBeginAtOnce) {
    std::mutex mutex;
    std::condition_variable changed;
    bool begun = false;
    bool finished = false;
    const HostCommit first = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        begun = true;
        changed.notify_all();
        return HostAnswer{};
    };
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "the second one fails to be made" : "two are made");
        begun = false;
        finished = false;
        int calls = 0;
        const auto next = [&](HostCommit& commit, const HostRunOne&) {
            ++calls;
            if (calls == 1) {
                commit = first;
                return true;
            }
            std::unique_lock<std::mutex> lock(mutex);
            EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return begun; }))
                << "the first waited for the second";
            if (throws) throw std::runtime_error("cannot make it");
            if (calls == 2) {
                commit = [&] {
                    finished = true;
                    return HostAnswer{5, 13};
                };
                return true;
            }
            return false;
        };
        if (throws) {
            EXPECT_THROW(RunBatchAsTheyCome(next), std::runtime_error);
        } else {
            int firstError = 0;
            EXPECT_EQ(BatchCodes(RunBatchAsTheyCome(next), firstError), (std::vector<std::uint16_t>{0, 5}));
            EXPECT_EQ(firstError, 13);
            EXPECT_TRUE(finished);
        }
        EXPECT_TRUE(begun);
    }
}

// A commit that throws answers for itself, on a helper and on the caller's
// thread alike: an exhausted heap as DOS's out of memory (203), anything
// else as that commit's failure; the others are answered as usual, and the
// batch after it runs as if nothing had happened.
TEST(HostBatch, ACommitThatThrowsIsThatCommitsFailure) {
    for (const std::size_t threads : {1u, 10u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const std::vector<HostCommit> commits = {
            [] { return HostAnswer{}; },
            []() -> HostAnswer { throw std::bad_alloc(); },
            []() -> HostAnswer { throw std::runtime_error("broken"); },
            [] {
                return HostAnswer{101, 28};
            },
        };
        std::size_t given = 0;
        const auto next = [&](HostCommit& commit, const HostRunOne&) {
            if (given == commits.size()) return false;
            commit = commits[given++];
            return true;
        };
        int firstError = 0;
        EXPECT_EQ(BatchCodes(RunBatchAsTheyCome(next, threads), firstError),
                  (std::vector<std::uint16_t>{0, 203, 5, 101}));
        EXPECT_EQ(BatchCodes(RunBatch({[] { return HostAnswer{}; }}), firstError), (std::vector<std::uint16_t>{0}));
    }
}

// A batch that waits for its commits in the middle (an Await item) gets
// there however few threads it has: with the caller's alone, the caller
// runs what it waits for itself.
TEST(HostBatch, AnAwaitedCommitIsRunEvenWithoutAThreadToSpare) {
    for (const std::size_t threads : {1u, 2u, 10u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        HostAnswer awaited{99, 0};
        int given = 0;
        bool synced = false;
        const std::vector<HostAnswer> answers = RunItemsAsTheyCome(
            [&](HostBatchItem& item) {
                switch (given++) {
                    case 0: item = {HostBatchItem::Kind::Sync, NoHostHandle, 1, 0, {}, nullptr}; return true;
                    case 1:
                        item = {HostBatchItem::Kind::Await, NoHostHandle, NoHostHandle, 0, {}, &awaited};
                        return true;
                    default:
                        EXPECT_TRUE(synced) << "the item after the wait came before what it waited for";
                        return false;
                }
            },
            [&](const HostBatchItem&) -> HostCommit {
                return [&] {
                    synced = true;
                    return HostAnswer{101, 28};
                };
            },
            threads);
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[0].code, 101);
        EXPECT_EQ(awaited.code, 101);
        EXPECT_EQ(awaited.error, 28);
    }
}

// The helpers are kept between batches; batch after batch, each still runs
// on no more threads than it is given, and on as many.
TEST(HostBatch, KeptHelpersTakeWhatTheBatchAllowsAndNoMore) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("batch after batch, round " + std::to_string(round));
        std::mutex mutex;
        std::vector<std::thread::id> ranOn;
        std::vector<HostCommit> alone;
        for (int i = 0; i < 4; ++i)
            alone.push_back([&] {
                std::lock_guard<std::mutex> lock(mutex);
                ranOn.push_back(std::this_thread::get_id());
                return HostAnswer{};
            });
        std::size_t given = 0;
        RunBatchAsTheyCome(
            [&](HostCommit& commit, const HostRunOne&) {
                if (given == alone.size()) return false;
                commit = alone[given++];
                return true;
            },
            1);
        ASSERT_EQ(ranOn.size(), 4u);
        for (const std::thread::id id : ranOn) EXPECT_EQ(id, std::this_thread::get_id()) << "a helper took a commit";

        Meeting meeting(3);
        std::vector<HostCommit> together(3, [&meeting] {
            return HostAnswer{meeting.ArriveAndWait() ? std::uint16_t{0} : std::uint16_t{1}, 0};
        });
        given = 0;
        const std::vector<HostAnswer> answers = RunBatchAsTheyCome(
            [&](HostCommit& commit, const HostRunOne&) {
                if (given == together.size()) return false;
                commit = together[given++];
                return true;
            },
            3);
        for (const HostAnswer& answer : answers) EXPECT_EQ(answer.code, 0) << "a commit waited alone";
    }
}

#ifndef _WIN32
// A child of fork() has none of its parent's helpers: its batches start
// helpers of their own and still run their commits at once.
TEST(HostBatch, AForkedChildRunsItsBatchesOnHelpersOfItsOwn) {
    // Every helper the parent may have is started and waits.
    Meeting all(BatchThreads);
    const std::vector<HostCommit> everyThread(BatchThreads, [&all] {
        return HostAnswer{all.ArriveAndWait() ? std::uint16_t{0} : std::uint16_t{1}, 0};
    });
    for (const HostAnswer& answer : RunBatch(everyThread)) ASSERT_EQ(answer.code, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Meeting meeting(3);
        std::vector<HostCommit> together(3, [&meeting] {
            return HostAnswer{meeting.ArriveAndWait() ? std::uint16_t{0} : std::uint16_t{1}, 0};
        });
        bool met = true;
        for (const HostAnswer& answer : RunBatch(together)) met = met && answer.code == 0;
        _exit(met ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's commits waited one after another";
}
#endif

}  // namespace
}  // namespace s2
