#include "platform/host_batch.hpp"

namespace s2 {

std::vector<HostAnswer> RunBatch(const std::vector<HostCommit>& commits) {
    std::vector<HostAnswer> answers;
    answers.reserve(commits.size());
    for (const HostCommit& commit : commits) answers.push_back(commit());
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
