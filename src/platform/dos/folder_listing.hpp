#pragma once
// The DOS file services' own: the listing of one host folder as DOS sees it,
// kept between look-ups while the folder's stamp proves it fresh.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos/dos_files.hpp"
#include "platform/dos/dos_names.hpp"

namespace s2 {

// One host name of a listing, and whether it is a folder.
using ListedName = HostEntry;

// A name to look up without regard to case: it stands for all its spellings.
struct AnySpelling {
    std::string_view name;
};

// Names by their folded form, the spellings of one form by their bytes: the
// first of them is the one DOS sees.
struct DosOrder {
    bool operator()(const ListedName& a, const ListedName& b) const {
        const int folded = CompareFolded(a.name, b.name);
        return folded != 0 ? folded < 0 : a.name < b.name;
    }
    bool operator()(const ListedName& a, const AnySpelling& b) const { return CompareFolded(a.name, b.name) < 0; }
    bool operator()(const AnySpelling& a, const ListedName& b) const { return CompareFolded(a.name, b.name) < 0; }
};

// A listing's names in DosOrder: the host's names are taken as they came
// and sorted once, so a folder of 100,000 names costs one sort and no node a
// name to make and to free again. The names stay where the sort put them; the
// order is an array of their places, so that one of the program's own few
// changes moves four-byte places along, not the names behind it.
class Entries {
    using Places = std::vector<std::uint32_t>;

public:
    // The names in DosOrder.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ListedName;
        using difference_type = std::ptrdiff_t;
        using pointer = const ListedName*;
        using reference = const ListedName&;
        const_iterator() = default;
        const_iterator(const std::vector<ListedName>* names, Places::const_iterator at) : names_(names), at_(at) {}
        reference operator*() const { return (*names_)[*at_]; }
        pointer operator->() const { return &(*names_)[*at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }
        bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

    private:
        const std::vector<ListedName>* names_ = nullptr;
        Places::const_iterator at_;
    };

    // Each name is folded once: its first sixteen folded bytes packed into
    // two numbers, the rest into one buffer. The sort compares these small
    // keys, the rest of the folded bytes only where the numbers are alike,
    // and the names themselves only between spellings of one folded name: no
    // compare folds a byte again or reaches into a name's own storage before
    // the last step.
    void Take(std::vector<HostEntry>&& names) {
        struct Keyed {
            std::uint64_t first, second;  // folded bytes 1 to 8 and 9 to 16, zeros past the end
            std::uint32_t rest;           // where the folded bytes after the sixteenth begin in folded
            std::uint32_t restSize;
            std::uint32_t index;
        };
        std::size_t total = 0;
        for (const HostEntry& entry : names) total += entry.name.size() > 16 ? entry.name.size() - 16 : 0;
        std::string folded;
        folded.reserve(total);
        std::vector<Keyed> keys;
        keys.reserve(names.size());
        // A name holds no zero byte, so a shorter one sorts first, as CompareFolded has it.
        const auto packed = [](const std::string& name, std::size_t from) {
            std::uint64_t word = 0;
            for (std::size_t k = from; k < from + 8; ++k)
                word = word << 8 | (k < name.size() ? static_cast<unsigned char>(FoldedByte(name[k])) : 0u);
            return word;
        };
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i].name;
            const std::size_t rest = folded.size();
            for (std::size_t k = 16; k < name.size(); ++k) folded.push_back(FoldedByte(name[k]));
            keys.push_back({packed(name, 0), packed(name, 8), static_cast<std::uint32_t>(rest),
                            static_cast<std::uint32_t>(folded.size() - rest), static_cast<std::uint32_t>(i)});
        }
        const std::string_view all(folded);
        // string_view compares bytes as unsigned, then the shorter first: CompareFolded's order.
        std::sort(keys.begin(), keys.end(), [&names, all](const Keyed& a, const Keyed& b) {
            if (a.first != b.first) return a.first < b.first;
            if (a.second != b.second) return a.second < b.second;
            if (const int rest = all.substr(a.rest, a.restSize).compare(all.substr(b.rest, b.restSize)); rest != 0)
                return rest < 0;
            return names[a.index].name < names[b.index].name;
        });
        names_.clear();
        names_.reserve(names.size());
        for (const Keyed& key : keys) names_.push_back(std::move(names[key.index]));
        names = {};
        // A host lists a name once; one that came twice is one entry.
        names_.erase(std::unique(names_.begin(), names_.end(),
                                 [](const ListedName& a, const ListedName& b) { return a.name == b.name; }),
                     names_.end());
        order_.resize(names_.size());
        for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
    }
    // The first spelling of the name in byte order; end() when none has it.
    const_iterator Find(std::string_view name) const {
        const auto first = std::lower_bound(order_.begin(), order_.end(), AnySpelling{name}, ByPlace{names_});
        return first != order_.end() && CompareFolded(names_[*first].name, name) == 0 ? At(first) : end();
    }
    // How many spellings the name has.
    std::size_t Count(std::string_view name) const {
        const auto [first, last] = std::equal_range(order_.begin(), order_.end(), AnySpelling{name}, ByPlace{names_});
        return static_cast<std::size_t>(last - first);
    }
    // The entry of exactly this spelling made or replaced.
    void Put(const std::string& name, bool isDirectory) {
        const ListedName entry{name, isDirectory};
        const auto at = std::lower_bound(order_.begin(), order_.end(), entry, ByPlace{names_});
        if (at != order_.end() && names_[*at].name == name) {
            names_[*at].isDirectory = isDirectory;
            return;
        }
        // A name removed before keeps its place until the names are taken anew.
        names_.push_back(entry);
        order_.insert(at, static_cast<std::uint32_t>(names_.size() - 1));
    }
    // The entry of exactly this spelling removed, if there is one.
    void Remove(const std::string& name) {
        const auto at = std::lower_bound(order_.begin(), order_.end(), ListedName{name, false}, ByPlace{names_});
        if (at != order_.end() && names_[*at].name == name) order_.erase(at);
    }
    const_iterator begin() const { return At(order_.begin()); }
    const_iterator end() const { return At(order_.end()); }

private:
    // DosOrder between places and what they stand for.
    struct ByPlace {
        const std::vector<ListedName>& names;
        template <typename Name>
        bool operator()(std::uint32_t a, const Name& b) const {
            return DosOrder{}(names[a], b);
        }
        template <typename Name>
        bool operator()(const Name& a, std::uint32_t b) const {
            return DosOrder{}(a, names[b]);
        }
    };
    const_iterator At(Places::const_iterator at) const { return {&names_, at}; }

    std::vector<ListedName> names_;  // in the order they came to be here, removed ones too
    Places order_;                   // the places of the names there are, in DosOrder
};

// One host folder as DOS sees it: its names in DosOrder, by their folded
// form. When several spellings differ only in case, the first in byte order
// is the file DOS sees, every time.
//
// File systems stamp a folder from a clock that advances in ticks (a few
// milliseconds on Linux, whole seconds or FAT's two elsewhere), so a change
// made in the same tick as the stamp leaves it as it was. A listing read from
// the folder is therefore complete (a name it lacks is absent, a search needs
// no new read) only once its stamp lies well behind the moment it was read:
// someone else's change that recent is likely one of a burst (a copy still
// writing files), whose next change could hide behind the stamp. Until then a
// name it lacks and a directory search are checked against the folder itself.
//
// The program's own changes are entered into the listing, which takes the
// folder's new stamp and stays exactly as complete as it was: the program knows
// what it changed, so an installation does not read a large folder again after
// each of its renames and creates. Someone else's later change still moves the
// stamp and is seen; one made in the same tick right after ours would hide
// behind it, which is accepted for stamps of nanoseconds (a tick of
// milliseconds, with the folder lock keeping other instances out) but not for
// whole-second stamps, after which the listing counts as incomplete again. A
// read that finds the very stamp our own last change left counts as complete
// for the same reason.
struct FolderListing {
    HostStamp stamp;
    bool complete = false;
    std::int64_t ownStamp = 0;     // the stamp our own last change left; zero when none
    std::uint64_t readDuring = 0;  // the operation that read it
    std::uint64_t checkedIn = 0;   // the steady view in which it was last checked against the folder
    std::uint64_t readIn = 0;      // the steady view in which it was read
    Entries entries;
};

// The folders' listings that the DOS file services keep between look-ups,
// each used while its stamp proves it fresh enough (see FolderListing).
class FolderListings {
public:
    // What a kept listing must prove before it is used: that the folder's
    // stamp is unchanged, or also that no change can hide behind the stamp.
    enum class Freshness { StampUnchanged, Complete };

    // host: the files the folders are read from. The counts are the DOS
    // file services': operations, the one running (a listing read in it
    // needs no second read); steadyView, the view in force (0 for none);
    // directoryReads, the seam's count of folders read; hostError, the
    // host's error behind a read that failed.
    FolderListings(HostFiles& host, const std::uint64_t& operations, const std::uint64_t& steadyView,
                   std::uint64_t& directoryReads, int& hostError);

    // The folder's listing, read from the host unless the one kept proves fresh enough; nullptr for no folder.
    FolderListing* Of(const std::string& hostFolder, Freshness freshness = Freshness::StampUnchanged);
    // Why Of last gave no listing.
    std::uint16_t Failure() const { return failure_; }
    // Drops the kept listing, which the host has shown to be wrong.
    void Distrust(const std::string& hostFolder);
    // Our own removal of a name, entered into the kept listing.
    void Forget(const std::string& hostFolder, const std::string& hostName);
    // Our own new name, entered into the kept listing.
    void Remember(const std::string& hostFolder, const std::string& hostName, bool isDirectory);
    // Our own rename, entered into the kept listings (of one folder, with one look at its stamp).
    void Moved(const std::string& fromFolder, const std::string& fromName, const std::string& toFolder,
               const std::string& toName, bool isDirectory);
    // Our own new name in a folder of which a listing may be kept or not:
    // a listing kept takes it in, and one read later finds the folder's
    // stamp as we left it.
    void RememberOwnChange(const std::string& hostFolder, const std::string& hostName);

private:
    // The kept listing, moved on to the stamp one of our own changes left.
    FolderListing* Restamped(const std::string& hostFolder);

    HostFiles& host_;
    const std::uint64_t& operations_;
    const std::uint64_t& steadyView_;
    std::uint64_t& directoryReads_;
    int& hostError_;
    std::unordered_map<std::string, FolderListing> listings_;
    // The stamp our own change left on a folder of which no listing was kept.
    std::unordered_map<std::string, HostStamp> ownStamps_;
    std::uint16_t failure_ = 0;  // why Of last gave no listing
};

}  // namespace s2
