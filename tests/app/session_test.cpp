// A run of the program ends on every way out with the host given back: after
// q, after a run-time error, and after failures that no file call reports.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <system_error>

#include "app/session.hpp"
#include "support/test_host.hpp"

namespace s2::test {
namespace {

// Presses q, or fails in the way the test asks, on the first look at the keyboard.
class FailingHost : public PcHost {
public:
    explicit FailingHost(std::function<void()> failure) : failure_(std::move(failure)) {}
    void Service(Pc& pc) override {
        if (failure_) failure_();
        pc.keyboard.Push('q', 0x10);
    }
    void Restore() override { ++restores; }
    int restores = 0;

private:
    std::function<void()> failure_;
};

TEST(Session, EveryWayOutGivesTheHostBack) {
    struct Case {
        const char* name;
        bool withDirDat;
        std::function<void()> failure;
        int status;
    };
    const std::vector<Case> cases = {
        {"q", true, nullptr, 0},
        {"a run-time error (dir.dat missing)", false, nullptr, 2},
        {"out of memory", true, [] { throw std::bad_alloc(); }, 203},
        {"a file system failure of the library",
         true,
         [] { throw std::filesystem::filesystem_error("cannot", std::make_error_code(std::errc::io_error)); },
         1},
        {"something that is no exception class", true, [] { throw 42; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteSourceSet(dir.Path(), "001.das", "Insel", 1'468'800);
        if (c.withDirDat) WriteFile(dir / "dir.dat", DirDatBytes(0, {}));
        DosFiles files("/", dir.Path().generic_string());
        FailingHost host(c.failure);
        EXPECT_EQ(RunSession(host, files), c.status);
        EXPECT_EQ(host.restores, 1) << "the host was not given back exactly once";
    }
}

}  // namespace
}  // namespace s2::test
