#include "app/session.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "app/shell.hpp"
#include "catalogue/runtime_error.hpp"

namespace s2 {

int RunSession(PcHost& host, DosFiles& files) {
    try {
        auto pc = std::make_unique<Pc>();
        pc->host = &host;
        auto state = std::make_unique<ProgramState>(*pc, files);
        const int status = RunProgram(*state);
        host.Present(*pc);
        host.Restore();
        return status;
    } catch (const RuntimeError& failure) {
        // The terminal comes back first, so that the report stands in the shell.
        host.Restore();
        const std::string report = ErrorReport(failure);
        std::fwrite(report.data(), 1, report.size(), stdout);
        std::fflush(stdout);
        return failure.code;
    } catch (const UnsupportedVideoMode& failure) {
        host.Restore();
        std::fprintf(stderr, "s2slot: %s\n", failure.what());
        return 1;
    } catch (const std::bad_alloc&) {
        host.Restore();
        std::fputs("s2slot: out of memory\n", stderr);
        return DosCode::HeapOverflow;
    } catch (const std::exception& failure) {
        host.Restore();
        std::fprintf(stderr, "s2slot: %s\n", failure.what());
        return 1;
    } catch (...) {
        host.Restore();
        std::fputs("s2slot: stopped by an unexpected failure\n", stderr);
        return 1;
    }
}

}  // namespace s2
