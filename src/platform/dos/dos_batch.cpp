#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos_files.hpp"
#include "platform/host/host_batch.hpp"

namespace s2 {

std::uint16_t DosFiles::CommitTogether(std::span<const FileHandle> handles, std::optional<std::string_view> folder) {
    std::size_t given = 0;
    return CommitAsTheyCome(
        [&](DosBatchItem& item) {
            if (given == handles.size()) return false;
            item.handle = handles[given++];
            return true;
        },
        folder);
}

std::uint16_t DosFiles::CommitAsTheyCome(const DosBatchSource& next, std::optional<std::string_view> folder,
                                         const std::function<void()>& beforeFolder) {
    // One code and one name per item, the folder last; the host hears of
    // the items the seam and the handles let through, as they come.
    std::vector<std::uint16_t> codes;
    std::vector<std::string> names;              // the item's handle's
    std::vector<std::string> sourceNames;        // a copy's source's, "" for a commit
    std::vector<std::size_t> itemOf;             // for each host item, the item it stands for
    constexpr std::size_t NotAnItem = SIZE_MAX;  // the host's wait, which stands for none
    std::optional<std::string_view> folderToCome = folder;
    // The files the batch took over, closed once the host is done with them
    // (by the guard where the batch ends in an exception).
    struct HandedOver {
        HostHandle host;
        std::size_t item;
        bool written;
    };
    struct CloseHandedOver {
        HostFiles& host;
        std::vector<HandedOver> files;
        ~CloseHandedOver() {
            for (const HandedOver& file : files) static_cast<void>(host.Close(file.host));
        }
    } handedOver{*host_, {}};
    bool ended = false;
    bool awaited = false;
    HostAnswer awaitedAnswer;
    const HostBatchSource hostNext = [&](HostBatchItem& hostItem) {
        while (!ended) {
            DosBatchItem item;
            if (!next(item)) {
                ended = true;
                break;
            }
            const bool copy = item.from >= 0;
            std::uint16_t code = copy ? CountAndAskFaultSeam(DosOperation::Copy) : DosCode::Ok;
            const std::uint16_t committed = CountAndAskFaultSeam(DosOperation::Commit);
            if (code == DosCode::Ok) code = committed;
            names.push_back(NameOf(item.handle));
            sourceNames.push_back(copy ? NameOf(item.from) : std::string());
            OpenFile* target = OpenFileOf(item.handle);
            const HostHandle source = copy ? HostHandleOf(item.from) : NoHostHandle;
            if (code == DosCode::Ok && (target == nullptr || (copy && source == NoHostHandle)))
                code = DosCode::InvalidHandle;
            codes.push_back(code);
            const HostHandle targetHost = target != nullptr ? target->host : NoHostHandle;
            if (target != nullptr && item.closeOnceCommitted) {
                handedOver.files.push_back({targetHost, codes.size() - 1, target->written || copy});
                target->host = NoHostHandle;
            }
            if (code != DosCode::Ok) continue;
            if (copy) target->written = true;
            hostItem = {
                copy ? HostBatchItem::Kind::Copy : HostBatchItem::Kind::Sync, source, targetHost, item.count, {}};
            itemOf.push_back(codes.size() - 1);
            return true;
        }
        if (!folderToCome) return false;
        if (beforeFolder && !awaited) {
            // The commits so far are awaited first (as the host's own item).
            awaited = true;
            hostItem = {HostBatchItem::Kind::Await, NoHostHandle, NoHostHandle, 0, {}, &awaitedAnswer};
            itemOf.push_back(NotAnItem);
            return true;
        }
        if (beforeFolder) {
            // A failure so far is the answer already; the folder waits for nothing more.
            const bool failed =
                awaitedAnswer.code != DosCode::Ok ||
                std::any_of(codes.begin(), codes.end(), [](std::uint16_t c) { return c != DosCode::Ok; });
            if (failed) return false;
            beforeFolder();
        }
        // The folder comes last, once every item's name is made.
        codes.push_back(CountAndAskFaultSeam(DosOperation::CommitFolder));
        names.push_back(FolderName(*folderToCome));
        sourceNames.emplace_back();
        std::string hostFolder;
        if (codes.back() == DosCode::Ok) codes.back() = HostFolder(*folderToCome, hostFolder);
        const bool withFolder = codes.back() == DosCode::Ok;
        folderToCome.reset();
        if (!withFolder) return false;
        hostItem = {HostBatchItem::Kind::Folder, NoHostHandle, NoHostHandle, 0, std::move(hostFolder)};
        itemOf.push_back(codes.size() - 1);
        return true;
    };
    const std::vector<HostAnswer> answers = host_->SyncAsTheyCome(hostNext);
    std::size_t firstHostFailure = codes.size();
    int hostError = 0;
    for (std::size_t k = 0; k < itemOf.size() && k < answers.size(); ++k) {
        if (itemOf[k] == NotAnItem) continue;
        codes[itemOf[k]] = answers[k].code;
        if (answers[k].code != DosCode::Ok && firstHostFailure == codes.size()) {
            firstHostFailure = itemOf[k];
            hostError = answers[k].error;
        }
    }
    while (!handedOver.files.empty()) {
        // The seam may end the process here: the guard still closes the file.
        const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::Close);
        const HandedOver file = handedOver.files.front();
        handedOver.files.erase(handedOver.files.begin());
        const std::uint16_t closed = CloseOnHost(file.host, file.written, fault);
        if (codes[file.item] == DosCode::Ok) codes[file.item] = closed;
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == DosCode::Ok) continue;
        // A source that ends first is the source's failure.
        const bool source = !sourceNames[i].empty() && codes[i] == DosCode::ShortRead;
        Record(codes[i], i == firstHostFailure ? hostError : 0, source ? sourceNames[i] : names[i]);
        return codes[i];
    }
    return DosCode::Ok;
}

}  // namespace s2
