#include <string>

#include "platform/dos/folder_listing.hpp"
#include "platform/host/folder_hold.hpp"

namespace s2 {

// The hold's lock file is a change of our own to the folder: a listing kept
// takes it in, and one read later finds the folder's stamp as we left it.
std::uint16_t DosFiles::LockFolder(std::string_view path) {
    return Answer(FolderName(path), [&]() -> std::uint16_t {
        std::string folder;
        // The host's hold looks at the folder itself (its identity names the hold).
        if (const std::uint16_t code = HostFolder(path, folder, FolderProof::ByHostCall)) return code;
        if (const std::uint16_t code = FromHost(host_->LockFolder(folder))) return code;
        listings_->RememberOwnChange(folder, FolderHoldName);
        return DosCode::Ok;
    });
}

FolderHolder DosFiles::FolderHolderSeen() const { return host_->LastHolder(); }

}  // namespace s2
