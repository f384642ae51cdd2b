#include "app/save_directory_hold.hpp"

#include <string>

#include "app/shell.hpp"
#include "platform/host/user_conventions.hpp"

namespace s2 {

int HoldSaveDirectory(DosFiles& files, const Texts& texts) {
    // One s2slot per save directory, whichever host system it runs on: the
    // hold lasts as long as the process, and one a killed process left is
    // taken over by the next start.
    const DosPath saveDirectory = SaveDirectoryPrefix(DosPath(files.CurrentDirectory()));
    const std::uint16_t hold = files.LockFolder(saveDirectory.View());
    if (hold == DosCode::LockViolation) {
        // The holder as its lock file (or the takeover token) names it, where it does.
        const FolderHolder holder = files.FolderHolderSeen();
        const auto named = [&](TextId id) {
            WriteUserText(stderr, FormatText(texts.Utf8(id), {std::to_string(holder.processId), holder.hostName,
                                                              holder.system == "windows" ? "Windows" : "POSIX"}));
        };
        if (holder.notAHold) {
            WriteUserText(stderr, texts.Utf8(TextId::HoldFileNotOurs));
        } else if (holder.takeoverToken) {
            if (holder.known) {
                named(TextId::TakeoverTokenHeldBy);
            } else {
                WriteUserText(stderr, texts.Utf8(TextId::TakeoverToken));
            }
        } else if (!holder.known) {
            WriteUserText(stderr, texts.Utf8(TextId::AnotherInstance));
        } else {
            named(TextId::AnotherInstanceHeldBy);
        }
        return 1;
    }
    if (hold != DosCode::Ok) {
        const std::string& reason = files.LastFailure().hostMessage;
        WriteUserText(stderr, FormatText(texts.Utf8(TextId::CannotHoldDirectory),
                                         {reason.empty() ? "DOS " + std::to_string(hold) : reason}));
        return 1;
    }
    return 0;
}

}  // namespace s2
