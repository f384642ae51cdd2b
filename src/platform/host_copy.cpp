#include "platform/host_copy.hpp"

#include <algorithm>
#include <vector>

namespace s2 {

std::uint16_t CopyByBuffer(HostFiles& host, HostHandle from, HostHandle to, std::uint64_t count, std::uint64_t& done) {
    done = 0;
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(count, std::uint64_t{1} << 20)));
    while (done < count) {
        std::size_t got = 0;
        const std::size_t asked = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, buffer.size()));
        if (const std::uint16_t code = host.Read(from, buffer.data(), asked, got)) return code;
        if (got == 0) return DosCode::Ok;  // the source ended first: done says where
        for (std::size_t stored = 0; stored < got;) {
            std::size_t put = 0;
            if (const std::uint16_t code = host.Write(to, buffer.data() + stored, got - stored, put)) return code;
            // A write that stores nothing and says no error leaves nothing to wait for.
            if (put == 0) return DosCode::ShortWrite;
            stored += put;
            done += put;
        }
    }
    return DosCode::Ok;
}

}  // namespace s2
