#include "platform/host_copy.hpp"

#include <algorithm>
#include <vector>

namespace s2 {

HostAnswer CopyThroughBuffer(const HostRead& read, const HostWrite& write, std::uint64_t count, std::uint64_t& done) {
    done = 0;
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(count, std::uint64_t{1} << 20)));
    while (done < count) {
        std::size_t got = 0;
        const std::size_t asked = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, buffer.size()));
        if (const HostAnswer answer = read(buffer.data(), asked, got); answer.code != DosCode::Ok) return answer;
        if (got == 0) return {};  // the source ended first: done says where
        for (std::size_t stored = 0; stored < got;) {
            std::size_t put = 0;
            if (const HostAnswer answer = write(buffer.data() + stored, got - stored, put); answer.code != DosCode::Ok)
                return answer;
            // A write that stores nothing and says no error leaves nothing to wait for.
            if (put == 0) return {DosCode::ShortWrite, 0};
            stored += put;
            done += put;
        }
    }
    return {};
}

std::uint16_t CopyByBuffer(HostFiles& host, HostHandle from, HostHandle to, std::uint64_t count, std::uint64_t& done) {
    const HostRead read = [&](void* buffer, std::size_t asked, std::size_t& got) -> HostAnswer {
        return {host.Read(from, buffer, asked, got), 0};
    };
    const HostWrite write = [&](const void* buffer, std::size_t asked, std::size_t& put) -> HostAnswer {
        return {host.Write(to, buffer, asked, put), 0};
    };
    return CopyThroughBuffer(read, write, count, done).code;
}

HostAnswer CopiedThenSynced(const HostAnswer& copied, std::uint64_t done, std::uint64_t count,
                            const std::function<HostAnswer()>& sync) {
    if (copied.code != DosCode::Ok) return copied;
    if (done != count) return {DosCode::ShortRead, 0};
    return sync();
}

std::vector<HostItemAnswer> RunItemsAsTheyCome(const HostBatchSource& next,
                                               const std::function<HostCommit(const HostBatchItem&)>& commitOf) {
    const std::vector<HostAnswer> answers = RunBatchAsTheyCome([&](HostCommit& commit) {
        HostBatchItem item;
        if (!next(item)) return false;
        commit = commitOf(item);
        return true;
    });
    std::vector<HostItemAnswer> items;
    items.reserve(answers.size());
    for (const HostAnswer& answer : answers) items.push_back({answer.code, answer.error});
    return items;
}

std::vector<HostItemAnswer> HostFiles::SyncAsTheyCome(const HostBatchSource& next) {
    std::vector<HostItemAnswer> answers;
    std::vector<HostHandle> handles;
    std::vector<std::size_t> handleItems;
    const std::string* folder = nullptr;
    std::string lastFolder;
    bool copyFailed = false;
    for (HostBatchItem item; next(item); item = {}) {
        answers.emplace_back();
        switch (item.kind) {
            case HostBatchItem::Kind::Copy: {
                std::uint64_t done = 0;
                std::uint16_t code = copyFailed ? DosCode::Ok : Copy(item.from, item.handle, item.count, done);
                const int error = code != DosCode::Ok ? LastHostError() : 0;
                if (code == DosCode::Ok && !copyFailed && done != item.count) code = DosCode::ShortRead;
                answers.back() = {code, error};
                copyFailed = copyFailed || code != DosCode::Ok;
                [[fallthrough]];
            }
            case HostBatchItem::Kind::Sync:
                handles.push_back(item.handle);
                handleItems.push_back(answers.size() - 1);
                break;
            case HostBatchItem::Kind::Folder:
                lastFolder = item.folder;
                folder = &lastFolder;
                break;
        }
    }
    if (copyFailed) return answers;
    const std::vector<std::uint16_t> codes = SyncTogether(handles, folder);
    const int error = LastHostError();
    bool first = true;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        const std::size_t item = k < handleItems.size() ? handleItems[k] : answers.size() - 1;
        if (codes[k] == DosCode::Ok) continue;
        answers[item] = {codes[k], first ? error : 0};
        first = false;
    }
    return answers;
}

}  // namespace s2
