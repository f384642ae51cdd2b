#include "app/session.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "app/shell.hpp"
#include "platform/dos/runtime_error.hpp"
#include "platform/host/user_conventions.hpp"

namespace s2 {
namespace {

TextId RefusalText(Refusal refusal) {
    switch (refusal) {
        case Refusal::CaseTwin: return TextId::RefusalCaseTwin;
        case Refusal::LeftOver: return TextId::RefusalLeftOver;
        case Refusal::CannotMove: return TextId::RefusalCannotMove;
        case Refusal::IsALink: return TextId::RefusalIsALink;
        case Refusal::NotOurs: return TextId::RefusalNotOurs;
        case Refusal::None:
        case Refusal::JournalNotAFile: break;
    }
    return TextId::RefusalJournalNotAFile;
}

bool IsSlotDirectoryName(std::string_view name) {
    constexpr std::string_view SlotDirectory = "dir.dat";
    return name.size() == SlotDirectory.size() &&
           std::equal(name.begin(), name.end(), SlotDirectory.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Why a call failed where the system gave no words of its own: a file that
// ended before the bytes read from it, a write that stopped short.
std::string ReasonWithoutHostWords(const Texts& texts, std::uint16_t code) {
    if (code == DosCode::ShortRead) return std::string(texts.Utf8(TextId::ReasonShortRead));
    if (code == DosCode::ShortWrite) return std::string(texts.Utf8(TextId::ReasonShortWrite));
    return FormatText(texts.Utf8(TextId::ReasonDosCode), {std::to_string(code)});
}

// The program, the host given back and what the user must read, in the
// texts' language; the status it ends with.
int RunAndReport(PcHost& host, DosFiles& files, const Texts& texts) {
    const auto refuse = [&](TextId id, std::string_view detail = {}) {
        WriteUserText(stderr, FormatText(texts.Utf8(id), {detail}));
    };
    Stage stage = Stage::StartingUp;
    std::unique_ptr<Pc> pc;
    std::unique_ptr<ProgramState> state;
    try {
        pc = std::make_unique<Pc>();
        pc->host = &host;
        pc->windowNotice = std::string(texts.Utf8(TextId::WindowTooSmall));
        state = std::make_unique<ProgramState>(*pc, files);
        state->texts = texts;
        StartUp(*state);
        stage = Stage::Running;
        MainLoop(*state);
        Shutdown(*state);
        host.Present(*pc);
        host.Restore();
        WriteNotices(state->notices, texts);
        return 0;
    } catch (const RuntimeError& failure) {
        // The terminal comes back first, so that the report stands in the shell.
        host.Restore();
        const std::string report = ErrorReport(failure);
        std::fwrite(report.data(), 1, report.size(), stdout);
        std::fflush(stdout);
        ReportFailureCause(failure, files, texts, stage);
        if (state) WriteNotices(state->notices, texts);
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

// After the report, the file call's failure behind it in the system's words:
// "s2slot: 'conti903.dat': Permission denied". Where the stop names no cause,
// the file services' last failure is it when its code is the stop's. A
// dir.dat missing at start-up says that this is no save directory at all:
// then a hint follows, how to start s2slot in one.
// A refusal, which no failing call explains, says why in the program's words.
void ReportFailureCause(const RuntimeError& failure, const DosFiles& files, const Texts& texts, Stage stage) {
    std::optional<DosFailure> cause = failure.cause;
    if (!cause && files.LastFailure().code == failure.code) cause = files.LastFailure();
    if (!cause || cause->name.empty()) return;
    std::string reason = cause->hostMessage;
    if (failure.refusal != Refusal::None)
        reason = texts.Utf8(RefusalText(failure.refusal));
    else if (reason.empty())
        reason = ReasonWithoutHostWords(texts, cause->code);
    WriteUserText(stderr, "s2slot: " + Quoted(cause->name) + ": " + reason + "\n");
    if (stage == Stage::StartingUp && cause->code == DosCode::FileNotFound && IsSlotDirectoryName(cause->name))
        WriteUserText(stderr, texts.Utf8(TextId::NotASaveDirectory));
}

void WriteNotices(const Notices& notices, const Texts& texts) {
    for (const Notice& notice : notices) {
        std::string keptAs = Quoted(notice.keptAs);
        if (notice.keptAs.empty())
            keptAs = notice.systemMessage.empty()
                         ? std::string(texts.Utf8(TextId::JournalStays))
                         : FormatText(texts.Utf8(TextId::JournalNotRenamed), {notice.systemMessage});
        const std::string file = Quoted(notice.file);
        switch (notice.kind) {
            case Notice::Kind::Stranger:
                WriteUserText(stderr, FormatText(texts.Utf8(TextId::NoticeStranger), {file, notice.slot, keptAs}));
                break;
            case Notice::Kind::StrangerGone:
                WriteUserText(stderr, FormatText(texts.Utf8(TextId::NoticeStrangerGone), {file, notice.slot, keptAs}));
                break;
            case Notice::Kind::StrangerAfterRenumbering:
                WriteUserText(stderr, FormatText(texts.Utf8(TextId::NoticeStrangerRenumbering), {file, keptAs}));
                break;
            case Notice::Kind::UnreadableJournal:
                WriteUserText(stderr, FormatText(texts.Utf8(TextId::NoticeUnreadableJournal), {keptAs}));
                break;
            case Notice::Kind::PreviousJournal:
                WriteUserText(stderr, FormatText(texts.Utf8(TextId::NoticePreviousJournal), {keptAs}));
                break;
            case Notice::Kind::SourceGone:
                WriteUserText(stderr, FormatText(texts.Utf8(TextId::NoticeSourceGone),
                                                 {file, notice.slot, Quoted(notice.source), keptAs}));
                break;
            case Notice::Kind::NotOurs:
                WriteUserText(stderr, FormatText(texts.Utf8(TextId::NoticeNotOurs), {file}));
                break;
            case Notice::Kind::TidyFailed:
                WriteUserText(stderr, FormatText(texts.Utf8(TextId::NoticeTidy), {file, notice.systemMessage}));
                break;
        }
    }
}

int RunSession(PcHost& host, DosFiles& files, const Texts& texts) {
    const int status = RunAndReport(host, files, texts);
    // Only now may an ending from outside have its say: whatever the report
    // had to tell is out.
    return host.EndingStatus(status);
}

}  // namespace s2
