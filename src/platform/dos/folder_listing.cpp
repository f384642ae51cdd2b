#include <utility>
#include <vector>

#include "platform/dos/folder_listing.hpp"

namespace s2 {

namespace {

// How far a folder's time stamp must lie behind the moment its listing was
// known before the stamp alone vouches for it: far more than a clock tick.
constexpr std::int64_t SettleNanoseconds = 100'000'000;
// The same for a stamp in whole seconds: FAT's count in steps of two.
constexpr std::int64_t CoarseSettleNanoseconds = 2'000'000'000 + SettleNanoseconds;

// A stamp with nanoseconds comes from a clock of fine ticks. Whole seconds are
// the mark of a coarse one (FAT, older file systems); a zero stamp, of a folder
// that keeps none (the root of a FAT volume), which therefore never vouches.
bool FineStamp(std::int64_t stamp) { return stamp % 1'000'000'000 != 0; }

bool Settled(std::int64_t stamp, std::int64_t knownAt) {
    if (stamp == 0) return false;
    const std::int64_t window = FineStamp(stamp) ? SettleNanoseconds : CoarseSettleNanoseconds;
    return knownAt - stamp >= window;
}

// One folder and the same: a folder made anew under the name is another.
bool SameFolder(const HostStamp& a, const HostStamp& b) { return a.identity == b.identity && a.device == b.device; }

}  // namespace

FolderListings::FolderListings(HostFiles& host, const std::uint64_t& operations, const std::uint64_t& steadyView,
                               std::uint64_t& directoryReads, int& hostError)
    : host_(host),
      operations_(operations),
      steadyView_(steadyView),
      directoryReads_(directoryReads),
      hostError_(hostError) {}

FolderListing* FolderListings::Of(const std::string& hostFolder, Freshness freshness) {
    auto found = listings_.find(hostFolder);
    const auto fresh = [&](const FolderListing& listing) {
        return freshness == Freshness::StampUnchanged || listing.complete || listing.readDuring == operations_;
    };
    // Checked in the steady view in force: the check stands for the view's
    // whole, and a listing read in it is the folder as the view sees it,
    // whatever the stamp could hide.
    if (steadyView_ != 0 && found != listings_.end() && found->second.checkedIn == steadyView_ &&
        (fresh(found->second) || found->second.readIn == steadyView_))
        return &found->second;
    const std::int64_t knownAt = host_.NowNanoseconds();
    HostStamp stamp;
    if (!host_.FolderStamp(hostFolder, stamp)) {
        listings_.erase(hostFolder);
        failure_ = DosCode::PathNotFound;
        return nullptr;
    }
    const bool sameFolder = found != listings_.end() && SameFolder(found->second.stamp, stamp);
    if (sameFolder && found->second.stamp.modifiedNanoseconds == stamp.modifiedNanoseconds && fresh(found->second)) {
        found->second.checkedIn = steadyView_;
        return &found->second;
    }

    std::vector<HostEntry> hostEntries;
    if (const std::uint16_t code = host_.ListFolder(hostFolder, hostEntries)) {
        hostError_ = host_.LastHostError();
        // A read that failed part-way is no listing: nothing is kept that
        // could later pass for the folder's whole, and the caller hears why.
        listings_.erase(hostFolder);
        failure_ = code;
        return nullptr;
    }
    ++directoryReads_;
    FolderListing listing;
    listing.entries.Take(std::move(hostEntries));
    listing.stamp = stamp;
    if (sameFolder) listing.ownStamp = found->second.ownStamp;
    if (const auto own = ownStamps_.find(hostFolder); own != ownStamps_.end()) {
        if (!sameFolder && SameFolder(own->second, stamp)) listing.ownStamp = own->second.modifiedNanoseconds;
        ownStamps_.erase(own);
    }
    listing.complete = Settled(stamp.modifiedNanoseconds, knownAt) ||
                       (FineStamp(listing.ownStamp) && listing.ownStamp == stamp.modifiedNanoseconds);
    listing.readDuring = operations_;
    listing.checkedIn = steadyView_;
    listing.readIn = steadyView_;
    return &(listings_[hostFolder] = std::move(listing));
}

// After one of our own changes: the listing takes the folder's new stamp and,
// where the stamp is fine, stays as complete as it was (see FolderListing), or
// becomes complete when it was read in the same operation, a moment before the
// change: it then holds what the folder held just before ours, exactly as a
// listing validated by its stamp at the start of the operation does. A folder
// gone or replaced is forgotten.
FolderListing* FolderListings::Restamped(const std::string& hostFolder) {
    auto found = listings_.find(hostFolder);
    if (found == listings_.end()) return nullptr;
    const std::int64_t knownAt = host_.NowNanoseconds();
    HostStamp stamp;
    FolderListing& listing = found->second;
    if (!host_.FolderStamp(hostFolder, stamp) || !SameFolder(listing.stamp, stamp)) {
        listings_.erase(found);
        return nullptr;
    }
    listing.stamp = stamp;
    listing.checkedIn = steadyView_;
    if (FineStamp(stamp.modifiedNanoseconds)) {
        listing.ownStamp = stamp.modifiedNanoseconds;
        // Read in this very operation, it was exact a moment before our change.
        if (listing.readDuring == operations_) listing.complete = true;
    } else {
        listing.ownStamp = 0;
        listing.complete = listing.complete && Settled(stamp.modifiedNanoseconds, knownAt);
    }
    return &listing;
}

// The host showed that the listing is wrong (a name it lacks exists, or one it
// holds is gone): the next look-up reads the folder again.
void FolderListings::Distrust(const std::string& hostFolder) { listings_.erase(hostFolder); }

void FolderListings::Remember(const std::string& hostFolder, const std::string& hostName, bool isDirectory) {
    if (FolderListing* listing = Restamped(hostFolder)) {
        listing->entries.Put(hostName, isDirectory);
    }
}

void FolderListings::Forget(const std::string& hostFolder, const std::string& hostName) {
    FolderListing* listing = Restamped(hostFolder);
    if (listing == nullptr) return;
    listing->entries.Remove(hostName);
}

void FolderListings::Moved(const std::string& fromFolder, const std::string& fromName, const std::string& toFolder,
                           const std::string& toName, bool isDirectory) {
    if (fromFolder != toFolder) {
        Forget(fromFolder, fromName);
        Remember(toFolder, toName, isDirectory);
        return;
    }
    // One look at the folder's stamp for both names.
    if (FolderListing* listing = Restamped(fromFolder)) {
        listing->entries.Remove(fromName);
        listing->entries.Put(toName, isDirectory);
    }
}

void FolderListings::RememberOwnChange(const std::string& hostFolder, const std::string& hostName) {
    HostStamp stamp;
    if (listings_.count(hostFolder) != 0)
        Remember(hostFolder, hostName, false);
    else if (host_.FolderStamp(hostFolder, stamp))
        ownStamps_[hostFolder] = stamp;
}

}  // namespace s2
