#include "platform/host_batch.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace s2 {

namespace {

// Threads of one batch, the calling one among them: enough for the seven
// components, the journal and the folder of an installation to wait together.
constexpr std::size_t MostThreads = 8;

}  // namespace

// Each thread takes the next commit not yet taken until none is left, so a
// batch larger than the threads still runs as many at once as there are. The
// program stays single-threaded in all it does: the helpers only wait for the
// system, touch nothing but their own answer, and are joined before return.
// Where the system gives no more threads, the threads there are do the rest.
std::vector<HostAnswer> RunBatch(const std::vector<HostCommit>& commits) {
    std::vector<HostAnswer> answers(commits.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < commits.size(); i = next++) answers[i] = commits[i]();
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min(commits.size(), MostThreads);
    for (std::size_t k = 1; k < wanted; ++k) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    return answers;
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
