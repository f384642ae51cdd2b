#include "app/session.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "app/shell.hpp"
#include "catalogue/runtime_error.hpp"
#include "platform/user_conventions.hpp"

namespace s2 {
namespace {

// After the report, the file call's failure behind it in the system's words:
// "s2slot: conti903.dat: Permission denied". Where the stop names no cause,
// the file services' last failure is it when its code is the stop's.
void ReportCause(const RuntimeError& failure, const DosFiles& files) {
    std::optional<DosFailure> cause = failure.cause;
    if (!cause && files.LastFailure().code == failure.code) cause = files.LastFailure();
    if (!cause || cause->name.empty()) return;
    if (cause->hostMessage.empty())
        std::fprintf(stderr, "s2slot: %s\n", cause->name.c_str());
    else
        std::fprintf(stderr, "s2slot: %s: %s\n", cause->name.c_str(), cause->hostMessage.c_str());
}

// The program, the host given back and what the user must read, in the
// texts' language; the status it ends with.
int RunAndReport(PcHost& host, DosFiles& files, const Texts& texts) {
    const auto refuse = [&](TextId id, std::string_view detail = {}) {
        WriteUserText(stderr, FormatText(texts.Utf8(id), {detail}));
    };
    try {
        auto pc = std::make_unique<Pc>();
        pc->host = &host;
        auto state = std::make_unique<ProgramState>(*pc, files);
        state->texts = texts;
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
        ReportCause(failure, files);
        return failure.code;
    } catch (const UnsupportedVideoMode& failure) {
        host.Restore();
        refuse(TextId::NoTextMode, std::to_string(failure.mode));
        return 1;
    } catch (const std::bad_alloc&) {
        host.Restore();
        refuse(TextId::OutOfMemory);
        return DosCode::HeapOverflow;
    } catch (const std::exception& failure) {
        host.Restore();
        refuse(TextId::UnexpectedFailure, failure.what());
        return 1;
    } catch (...) {
        host.Restore();
        refuse(TextId::UnexpectedFailure, "?");
        return 1;
    }
}

}  // namespace

int RunSession(PcHost& host, DosFiles& files, const Texts& texts) {
    const int status = RunAndReport(host, files, texts);
    // Only now may an ending from outside have its say: whatever the report
    // had to tell is out.
    return host.EndingStatus(status);
}

}  // namespace s2
