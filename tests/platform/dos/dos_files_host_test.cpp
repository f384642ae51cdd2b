// DOS file services over a small host in memory, for what the host of this
// machine cannot show: paths of another system (a drive letter at the root),
// folder stamps of whole seconds or none and a clock the test moves, a host
// that moves a few bytes a call, and file numbers that a host makes up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos_files.hpp"
#include "platform/host/host_files.hpp"
#include "support/dos_calls.hpp"

namespace s2 {
namespace {

using test::ContentVia;
using test::OpenAndClose;
using test::Search;

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash <= 2 ? path.substr(0, 3) : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Folders and files in memory under Windows-like paths ("C:/SAVE/DIR.DAT"),
// with a clock and a kind of folder stamp that the test chooses.
class MemoryHost final : public HostFiles {
public:
    enum class Stamps { Nanoseconds, WholeSeconds, None };
    struct File {
        std::string bytes;
        std::uint64_t identity = 0;
        std::uint64_t links = 1;
    };

    std::int64_t now = 1'700'000'000'123'456'789;
    Stamps stamps = Stamps::Nanoseconds;
    std::size_t mostBytesACall = SIZE_MAX;     // what one Read or Write moves at most
    std::uint16_t failingCode = 0;             // what Read, Write and Close fail with; 0 for none
    int failingError = 0;                      // the host's error behind failingCode
    std::vector<std::string> synced;           // the paths of the files committed, and the folders
    std::size_t listingFailsAfter = SIZE_MAX;  // a listing fails with listingFailure after this many entries
    std::uint16_t listingFailure = DosCode::AccessDenied;
    std::map<std::string, HostStamp> folders;
    std::map<std::string, File> files;
    std::uint64_t stampsAsked = 0;  // FolderStamp calls so far

    MemoryHost() { AddFolder("C:/"); }
    void AddFolder(const std::string& path) {
        folders[path] = {Stamp(), nextIdentity_++, 1};
        if (path != "C:/") Touch(ParentOf(path));
    }
    void AddFile(const std::string& path, const std::string& bytes) {
        files[path] = {bytes, nextIdentity_++, 1};
        Touch(ParentOf(path));
    }

    std::string CurrentFolder() override { return "C:/"; }
    std::string DefaultDriveRoot() override { return "C:/"; }
    std::int64_t NowNanoseconds() override { return now; }

    bool FolderStamp(const std::string& folder, HostStamp& stamp) override {
        ++stampsAsked;
        const auto found = folders.find(folder);
        if (found == folders.end()) return false;
        stamp = found->second;
        return true;
    }
    std::uint16_t ListFolder(const std::string& folder, std::vector<HostEntry>& entries) override {
        if (folders.count(folder) == 0) return DosCode::PathNotFound;
        for (const auto& [path, stamp] : folders)
            if (path != "C:/" && ParentOf(path) == folder) entries.push_back({NameOf(path), true});
        for (const auto& [path, file] : files) {
            if (ParentOf(path) != folder) continue;
            if (entries.size() == listingFailsAfter) return listingFailure;
            entries.push_back({NameOf(path), false});
        }
        return DosCode::Ok;
    }
    HostFileInfo Examine(const std::string& path, LinkPolicy) override {
        HostFileInfo info;
        if (folders.count(path) != 0) info.kind = HostFileInfo::Kind::Directory;
        if (const auto found = files.find(path); found != files.end()) {
            info = {HostFileInfo::Kind::Regular, true, found->second.links, 1, found->second.identity};
        }
        return info;
    }

    std::uint16_t Open(const std::string& path, HostOpenMode mode, HostHandle& handle) override {
        handle = NoHostHandle;
        const bool exists = files.count(path) != 0 || folders.count(path) != 0;
        if (mode == HostOpenMode::ExistingReadWrite || mode == HostOpenMode::ExistingNoLink) {
            if (files.count(path) == 0) return DosCode::FileNotFound;
        } else {
            if (folders.count(ParentOf(path)) == 0) return DosCode::PathNotFound;
            if (mode == HostOpenMode::CreateExclusive && exists) return DosCode::AccessDenied;
            if (exists) {
                files[path].bytes.clear();
            } else {
                AddFile(path, "");
            }
        }
        handle = static_cast<HostHandle>(open_.size());
        open_.push_back({path, 0});
        return DosCode::Ok;
    }
    std::uint16_t Read(HostHandle handle, void* buffer, std::size_t count, std::size_t& done) override {
        done = 0;
        if (failingCode != 0) return failingCode;
        OpenFile& file = open_[static_cast<std::size_t>(handle)];
        const std::string& bytes = files[file.path].bytes;
        const std::size_t left = file.position < bytes.size() ? bytes.size() - file.position : 0;
        done = std::min({count, mostBytesACall, left});
        if (done == 0) return DosCode::Ok;
        bytes.copy(static_cast<char*>(buffer), done, file.position);
        file.position += done;
        return DosCode::Ok;
    }
    std::uint16_t Write(HostHandle handle, const void* buffer, std::size_t count, std::size_t& done) override {
        done = 0;
        if (failingCode != 0) return failingCode;
        OpenFile& file = open_[static_cast<std::size_t>(handle)];
        std::string& bytes = files[file.path].bytes;
        done = std::min(count, mostBytesACall);
        if (bytes.size() < file.position + done) bytes.resize(file.position + done);
        bytes.replace(file.position, done, static_cast<const char*>(buffer), done);
        file.position += done;
        return DosCode::Ok;
    }
    std::uint16_t Seek(HostHandle handle, std::uint64_t position) override {
        open_[static_cast<std::size_t>(handle)].position = static_cast<std::size_t>(position);
        return DosCode::Ok;
    }
    std::uint16_t Size(HostHandle handle, std::uint64_t& size) override {
        size = files[open_[static_cast<std::size_t>(handle)].path].bytes.size();
        return DosCode::Ok;
    }
    std::uint16_t Copy(HostHandle from, HostHandle to, std::uint64_t count, std::uint64_t& done) override {
        done = 0;
        for (char byte = 0; done < count; ++done) {
            std::size_t got = 0;
            static_cast<void>(Read(from, &byte, 1, got));
            if (got == 0) break;
            static_cast<void>(Write(to, &byte, 1, got));
        }
        return DosCode::Ok;
    }
    std::uint16_t Sync(HostHandle handle) override {
        synced.push_back(open_[static_cast<std::size_t>(handle)].path);
        return DosCode::Ok;
    }
    std::vector<std::uint16_t> SyncTogether(const std::vector<HostHandle>& handles,
                                            const std::string* folder) override {
        for (HostHandle handle : handles) synced.push_back(open_[static_cast<std::size_t>(handle)].path);
        if (folder != nullptr) synced.push_back(*folder);
        return std::vector<std::uint16_t>(handles.size() + (folder != nullptr ? 1 : 0), DosCode::Ok);
    }
    int LastHostError() const override { return failingError; }
    int HostErrorFor(std::uint16_t) const override { return 0; }
    std::string HostErrorMessage(int) const override { return {}; }
    std::uint16_t Close(HostHandle) override { return failingCode; }

    std::uint16_t Delete(const std::string& path) override {
        if (files.erase(path) == 0) return DosCode::FileNotFound;
        Touch(ParentOf(path));
        return DosCode::Ok;
    }
    std::uint16_t RenameNoReplace(const std::string& from, const std::string& to) override {
        if (files.count(to) != 0 || folders.count(to) != 0) return DosCode::AccessDenied;
        const auto found = files.find(from);
        if (found == files.end()) return DosCode::FileNotFound;
        files[to] = found->second;
        files.erase(from);
        Touch(ParentOf(from));
        Touch(ParentOf(to));
        return DosCode::Ok;
    }
    std::uint16_t SyncFolder(const std::string& folder) override {
        synced.push_back(folder);
        return DosCode::Ok;
    }
    std::uint16_t LockFolder(const std::string&) override { return DosCode::Ok; }
    FolderHolder LastHolder() const override { return {}; }

private:
    struct OpenFile {
        std::string path;
        std::size_t position = 0;
    };
    std::int64_t Stamp() const {
        switch (stamps) {
            case Stamps::Nanoseconds: return now;
            case Stamps::WholeSeconds: return now - now % 1'000'000'000;
            case Stamps::None: return 0;
        }
        return 0;
    }
    void Touch(const std::string& folder) { folders[folder].modifiedNanoseconds = Stamp(); }

    std::vector<OpenFile> open_;
    std::uint64_t nextIdentity_ = 1;
};

// DosFiles over a MemoryHost; host stays the test's to look into and to set.
struct OnMemoryHost {
    explicit OnMemoryHost(const std::string& current = "C:/") {
        auto made = std::make_unique<MemoryHost>();
        host = made.get();
        files = std::make_unique<DosFiles>(std::move(made), "C:/", current);
    }
    MemoryHost* host = nullptr;
    std::unique_ptr<DosFiles> files;
};

// Drive C: is the host's drive itself: its root keeps its slash, and ".."
// stops there.
TEST(DosFilesOnAnotherHost, DosPathsBecomeTheHostsPathsUnderADriveLetter) {
    struct Case {
        const char* path;
        const char* made;
    };
    const Case cases[] = {
        {"new.dat", "C:/SIEDLER2/SAVE/new.dat"},      {"C:\\top.dat", "C:/top.dat"},
        {"\\siedler2\\up.dat", "C:/SIEDLER2/up.dat"}, {"C:..\\beside.dat", "C:/SIEDLER2/beside.dat"},
        {"..\\..\\..\\..\\root.dat", "C:/root.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        OnMemoryHost m("C:/SIEDLER2/SAVE/");
        m.host->AddFolder("C:/SIEDLER2");
        m.host->AddFolder("C:/SIEDLER2/SAVE");
        EXPECT_EQ(m.files->CurrentDirectory(), "C:\\SIEDLER2\\SAVE");
        FileHandle handle = -1;
        ASSERT_EQ(m.files->Create(c.path, handle), DosCode::Ok);
        ASSERT_EQ(m.files->Close(handle), DosCode::Ok);
        EXPECT_EQ(m.host->files.count(c.made), 1u);
        EXPECT_EQ(m.host->files.size(), 1u);
        EXPECT_EQ(OpenAndClose(*m.files, c.path), DosCode::Ok);
    }
    OnMemoryHost atRoot;
    EXPECT_EQ(atRoot.files->CurrentDirectory(), "C:\\");
}

// On stamps of nanoseconds our own change keeps a complete listing complete.
// On whole seconds it does not, until the stamp lies far enough behind; a
// folder without a stamp never vouches, so every name it lacks and every
// search is checked against the folder again.
TEST(DosFilesOnAnotherHost, OwnChangesVouchForAListingOnlyOnStampsOfNanoseconds) {
    struct Case {
        const char* what;
        MemoryHost::Stamps stamps;
        std::uint64_t readsRightAfter;  // for a missing name and a search, right after our change
        std::uint64_t readsLater;       // the same, three seconds later
    };
    const Case cases[] = {
        {"nanoseconds", MemoryHost::Stamps::Nanoseconds, 0, 0},
        {"whole seconds", MemoryHost::Stamps::WholeSeconds, 2, 1},
        {"none", MemoryHost::Stamps::None, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OnMemoryHost m;
        m.host->stamps = c.stamps;
        m.host->AddFile("C:/dir.dat", "x");
        m.host->now += 10'000'000'000;
        ASSERT_EQ(Search(*m.files, "*.*"), std::vector<std::string>{"dir.dat"});
        FileHandle handle = -1;
        ASSERT_EQ(m.files->CreateNew("cntrl900.s2n", handle), DosCode::Ok);
        ASSERT_EQ(m.files->Close(handle), DosCode::Ok);

        std::uint64_t reads = m.files->Seams().directoryReads;
        EXPECT_EQ(OpenAndClose(*m.files, "cntrl900.dat"), DosCode::FileNotFound);
        EXPECT_EQ(Search(*m.files, "*.*"), (std::vector<std::string>{"cntrl900.s2n", "dir.dat"}));
        EXPECT_EQ(m.files->Seams().directoryReads - reads, c.readsRightAfter);

        m.host->now += 3'000'000'000;
        reads = m.files->Seams().directoryReads;
        EXPECT_EQ(OpenAndClose(*m.files, "cntrl900.dat"), DosCode::FileNotFound);
        EXPECT_EQ(Search(*m.files, "*.*"), (std::vector<std::string>{"cntrl900.s2n", "dir.dat"}));
        EXPECT_EQ(m.files->Seams().directoryReads - reads, c.readsLater);
    }
}

// A steady view checks the folder once for a whole series of look-ups (and
// reads it at most once), whatever its stamps; our own changes in it are
// seen at once, somebody else's once the view has ended.
TEST(DosFilesOnAnotherHost, ASteadyViewChecksTheFolderOnceForASeriesOfLookUps) {
    const MemoryHost::Stamps kinds[] = {MemoryHost::Stamps::Nanoseconds, MemoryHost::Stamps::WholeSeconds,
                                        MemoryHost::Stamps::None};
    for (MemoryHost::Stamps stamps : kinds) {
        SCOPED_TRACE(static_cast<int>(stamps));
        OnMemoryHost m;
        m.host->stamps = stamps;
        m.host->AddFile("C:/dir.dat", "x");
        {
            const DosFiles::SteadyView view(*m.files);
            const DosFiles::SteadyView inner(*m.files);  // part of the outer one
            const std::uint64_t asked = m.host->stampsAsked;
            for (int slot = 0; slot < 100; ++slot) {
                EXPECT_FALSE(m.files->FindEntry("cntrl" + std::to_string(900 + slot) + ".s2n").present);
                EXPECT_TRUE(m.files->FindEntry("DIR.DAT").present);
            }
            EXPECT_EQ(Search(*m.files, "*.*"), std::vector<std::string>{"dir.dat"});
            EXPECT_LE(m.host->stampsAsked - asked, 1u);
            EXPECT_EQ(m.files->Seams().directoryReads, 1u);

            FileHandle handle = -1;
            ASSERT_EQ(m.files->CreateNew("cntrl900.s2n", handle), DosCode::Ok);
            ASSERT_EQ(m.files->Close(handle), DosCode::Ok);
            EXPECT_TRUE(m.files->FindEntry("cntrl900.s2n").present);
            m.host->AddFile("C:/other.dat", "made elsewhere");
            EXPECT_FALSE(m.files->FindEntry("other.dat").present) << "the view sees the folder as it looked";
        }
        EXPECT_EQ(OpenAndClose(*m.files, "other.dat"), DosCode::Ok);
        EXPECT_EQ(Search(*m.files, "*.*"), (std::vector<std::string>{"cntrl900.s2n", "dir.dat", "other.dat"}));
    }
}

// A host may move fewer bytes a call than asked; DOS reads and writes
// exactly the count, and only a host that has no more is a short read.
TEST(DosFilesOnAnotherHost, ReadAndWriteGatherWhatTheHostMovesInPieces) {
    OnMemoryHost m;
    m.host->mostBytesACall = 3;
    m.host->AddFile("C:/dir.dat", "0123456789");
    FileHandle handle = -1;
    ASSERT_EQ(m.files->Open("dir.dat", handle), DosCode::Ok);
    std::string bytes(10, '\0');
    ASSERT_EQ(m.files->Read(handle, bytes.data(), bytes.size()), DosCode::Ok);
    EXPECT_EQ(bytes, "0123456789");
    ASSERT_EQ(m.files->Seek(handle, 2), DosCode::Ok);
    ASSERT_EQ(m.files->Write(handle, "abcdefghij", 10), DosCode::Ok);
    EXPECT_EQ(m.host->files["C:/dir.dat"].bytes, "01abcdefghij");
    ASSERT_EQ(m.files->Seek(handle, 5), DosCode::Ok);
    EXPECT_EQ(m.files->Read(handle, bytes.data(), 8), DosCode::ShortRead);
    EXPECT_EQ(m.files->Close(handle), DosCode::Ok);
}

// Two names are one file only where the host counts two links to it: a host
// that makes up its file numbers may give two files the same one.
TEST(DosFilesOnAnotherHost, SameFileNeedsTheSecondLinkNotOnlyTheSameNumber) {
    struct Case {
        const char* what;
        std::uint64_t links;
        bool sameNumber;
        bool same;
    };
    const Case cases[] = {
        {"two links, one number", 2, true, true},
        {"one link each, one number", 1, true, false},
        {"two links, two numbers", 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OnMemoryHost m;
        m.host->AddFile("C:/cntrl900.dat", "x");
        m.host->AddFile("C:/cntrl900.bak", "x");
        for (auto& [path, file] : m.host->files) {
            file.links = c.links;
            if (c.sameNumber) file.identity = 7;
        }
        EXPECT_EQ(m.files->SameFile("cntrl900.dat", "CNTRL900.BAK"), c.same);
        EXPECT_FALSE(m.files->SameFile("cntrl900.dat", "cntrl900.dat")) << "a name is not a second link of itself";
    }
}

// A folder that cannot be read to its end is no answer: the search, the open
// and the look-up say why, no part of the folder is kept as its listing, and
// once the folder reads again everything is found.
TEST(DosFilesOnAnotherHost, AListingThatFailsPartWayIsAFailureNotTheFoldersEnd) {
    for (const bool listedBefore : {false, true}) {
        SCOPED_TRACE(listedBefore ? "a listing kept from before" : "no listing before");
        OnMemoryHost m;
        for (const char* name : {"a.dat", "b.dat", "c.dat", "d.dat"}) m.host->AddFile(std::string("C:/") + name, "x");
        m.host->now += 10'000'000'000;
        if (listedBefore) {
            ASSERT_EQ(Search(*m.files, "*.*").size(), 4u);
            m.host->AddFile("C:/e.dat", "x");  // moves the stamp: the folder is read again
        }
        m.host->listingFailsAfter = 2;
        std::string name;
        EXPECT_EQ(m.files->FindFirst("*.*", DosAttribute::All, name), DosCode::AccessDenied);
        EXPECT_EQ(m.files->LastFailure().code, DosCode::AccessDenied);
        FileHandle handle = -1;
        EXPECT_EQ(m.files->Open("d.dat", handle), DosCode::AccessDenied);
        DosEntry entry;
        EXPECT_EQ(m.files->LastFailure().name, "d.dat");
        EXPECT_EQ(m.files->FindEntry("d.dat", entry), DosCode::AccessDenied);
        EXPECT_EQ(entry.code, DosCode::AccessDenied);
        EXPECT_EQ(m.files->LastFailure().code, DosCode::AccessDenied);
        EXPECT_EQ(m.files->LastFailure().name, "C:/") << "the look-up's failure is the folder's";
        EXPECT_FALSE(entry.present);
        EXPECT_EQ(m.files->Rename("a.dat", "z.dat"), DosCode::AccessDenied);
        m.host->listingFailsAfter = SIZE_MAX;
        EXPECT_EQ(Search(*m.files, "*.*").size(), listedBefore ? 5u : 4u);
        EXPECT_EQ(OpenAndClose(*m.files, "d.dat"), DosCode::Ok);
        EXPECT_EQ(m.files->FindEntry("d.dat", entry), DosCode::Ok);
        EXPECT_TRUE(entry.present);
    }
}

// Only the items the seam lets through reach the host, all in one batch.
TEST(DosFilesOnAnotherHost, CommitTogetherLeavesOutWhatTheSeamFails) {
    OnMemoryHost m;
    FileHandle handles[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(m.files->Create("conti90" + std::to_string(i) + ".dat", handles[i]), DosCode::Ok);
    m.files->Seams().faultHook = [first = m.files->Seams().operationCount](DosOperation,
                                                                           std::uint64_t number) -> std::uint16_t {
        return number - first == 1 ? DosCode::ShortWrite : DosCode::Ok;
    };
    EXPECT_EQ(m.files->CommitTogether(handles, ""), DosCode::ShortWrite);
    EXPECT_EQ(m.host->synced, (std::vector<std::string>{"C:/conti900.dat", "C:/conti902.dat", "C:/"}));
}

// Read and Write answer with the host's code, not a short transfer; a close
// that fails after writes is a short write, one after reads alone the host's
// code. The host's error comes with each.
TEST(DosFilesOnAnotherHost, FailuresKeepTheHostsCodeAndError) {
    struct Case {
        const char* what;
        std::function<std::uint16_t(DosFiles&, FileHandle)> call;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"read",
         [](DosFiles& files, FileHandle handle) {
             char byte = 0;
             return files.Read(handle, &byte, 1);
         },
         DosCode::AccessDenied},
        {"write", [](DosFiles& files, FileHandle handle) { return files.Write(handle, "x", 1); },
         DosCode::AccessDenied},
        {"close after reads", [](DosFiles& files, FileHandle handle) { return files.Close(handle); },
         DosCode::AccessDenied},
        {"close after writes",
         [](DosFiles& files, FileHandle handle) {
             EXPECT_EQ(files.Seek(handle, 0), DosCode::Ok);
             return files.Close(handle);
         },
         DosCode::ShortWrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OnMemoryHost m;
        m.host->AddFile("C:/conti903.dat", "bytes");
        FileHandle handle = -1;
        ASSERT_EQ(m.files->Open("conti903.dat", handle), DosCode::Ok);
        if (c.code == DosCode::ShortWrite) {
            ASSERT_EQ(m.files->Write(handle, "x", 1), DosCode::Ok);
        }
        m.host->failingCode = DosCode::AccessDenied;
        m.host->failingError = 13;
        EXPECT_EQ(c.call(*m.files, handle), c.code);
        EXPECT_EQ(m.files->LastFailure().code, c.code);
        EXPECT_EQ(m.files->LastFailure().hostError, 13);
        EXPECT_EQ(m.files->LastFailure().name, "conti903.dat");
        m.host->failingCode = 0;
    }
}

}  // namespace
}  // namespace s2
