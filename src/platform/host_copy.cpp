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

std::vector<std::uint16_t> HostFiles::CopyAndSyncTogether(const std::vector<HostCopy>& copies,
                                                          const std::vector<HostHandle>& handles,
                                                          const std::string* folder) {
    const std::size_t items = copies.size() + handles.size() + (folder != nullptr ? 1 : 0);
    std::vector<HostHandle> targets;
    for (const HostCopy& copy : copies) {
        std::uint64_t done = 0;
        std::uint16_t code = Copy(copy.from, copy.to, copy.count, done);
        if (code == DosCode::Ok && done != copy.count) code = DosCode::ShortRead;
        if (code != DosCode::Ok) {
            // Nothing is synced: the items before this one answer as copied, the rest with its code.
            std::vector<std::uint16_t> codes(items, code);
            std::fill(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(targets.size()), DosCode::Ok);
            return codes;
        }
        targets.push_back(copy.to);
    }
    targets.insert(targets.end(), handles.begin(), handles.end());
    return SyncTogether(targets, folder);
}

}  // namespace s2
