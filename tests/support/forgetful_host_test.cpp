// The crash double: after a cut the folder holds what was made durable, and
// nothing the program did after its last commits.

#include "support/forgetful_host.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos_files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_host.hpp"

namespace s2::test {
namespace {

using Contents = std::map<std::string, std::string>;

// A folder with dir.dat and a slot file, watched by a disk, and the file services on it.
struct Watched {
    // Members are destroyed in reverse order: the file services go first, while the disk their
    // host refers to still exists, and the folder goes last.
    TempDir dir;
    std::unique_ptr<ForgetfulDisk> disk;
    std::unique_ptr<DosFiles> files;
    Watched() {
        WriteFile(dir / "dir.dat", "old dir");
        WriteFile(dir / "cntrl900.dat", "old slot");
        disk = std::make_unique<ForgetfulDisk>(dir.Path());
        files = std::make_unique<DosFiles>(disk->Host(), dir.Path().string(), dir.Path().string());
    }
    // Ends the run as a power cut would: the handles go, then the disk's memory is all there is.
    Contents CutAndLook() {
        files.reset();
        disk->Cut();
        Contents contents;
        for (const std::string& name : FileNames(dir.Path()))
            if (std::filesystem::is_regular_file(dir / name)) contents[name] = ReadFile(dir / name);
        return contents;
    }
    // commit covers the data only; the name of a new file needs CommitFolder as well. A rewritten
    // file keeps its old durable bytes until it is committed. A failing ASSERT leaves only this
    // helper, and the calling code goes on.
    void Write(const std::string& name, const std::string& bytes, bool commit) {
        FileHandle handle = -1;
        ASSERT_EQ(files->Create(name, handle), DosCode::Ok);
        ASSERT_EQ(files->Write(handle, bytes.data(), bytes.size()), DosCode::Ok);
        if (commit) {
            ASSERT_EQ(files->Commit(handle), DosCode::Ok);
        }
        ASSERT_EQ(files->Close(handle), DosCode::Ok);
    }
};

TEST(ForgetfulDisk, ACutUndoesWhatWasNotCommitted) {
    struct Case {
        const char* what;
        std::function<void(Watched&)> run;
        // The whole folder, compared as a map, so a file too many fails a case just as a missing
        // one does.
        Contents after;
    };
    const Case cases[] = {
        {"nothing done", [](Watched&) {}, {{"cntrl900.dat", "old slot"}, {"dir.dat", "old dir"}}},
        {"a new file, its name committed but not its data",
         [](Watched& w) {
             // The folder commit below makes the name durable while the file has no durable bytes,
             // so it comes back empty.
             w.Write("cntrl900.s2n", "new", false);
             ASSERT_EQ(w.files->CommitFolder(""), DosCode::Ok);
         },
         {{"cntrl900.dat", "old slot"}, {"cntrl900.s2n", ""}, {"dir.dat", "old dir"}}},
        {"a new file, its data committed but not its name",
         [](Watched& w) { w.Write("cntrl900.s2n", "new", true); },
         {{"cntrl900.dat", "old slot"}, {"dir.dat", "old dir"}}},
        {"a new file, data and name committed",
         [](Watched& w) {
             w.Write("cntrl900.s2n", "new", true);
             ASSERT_EQ(w.files->CommitFolder(""), DosCode::Ok);
         },
         {{"cntrl900.dat", "old slot"}, {"cntrl900.s2n", "new"}, {"dir.dat", "old dir"}}},
        {"an existing file rewritten without a commit",
         [](Watched& w) { w.Write("dir.dat", "new dir", false); },
         {{"cntrl900.dat", "old slot"}, {"dir.dat", "old dir"}}},
        {"an existing file rewritten and committed",
         [](Watched& w) { w.Write("dir.dat", "new dir", true); },
         {{"cntrl900.dat", "old slot"}, {"dir.dat", "new dir"}}},
        {"a rename not committed",
         [](Watched& w) { ASSERT_EQ(w.files->Rename("cntrl900.dat", "cntrl900.bak"), DosCode::Ok); },
         {{"cntrl900.dat", "old slot"}, {"dir.dat", "old dir"}}},
        {"a rename committed",
         [](Watched& w) {
             // The bytes need no commit of their own: they were durable from the start and go with
             // the file to its new name.
             ASSERT_EQ(w.files->Rename("cntrl900.dat", "cntrl900.bak"), DosCode::Ok);
             ASSERT_EQ(w.files->CommitFolder(""), DosCode::Ok);
         },
         {{"cntrl900.bak", "old slot"}, {"dir.dat", "old dir"}}},
        {"a delete not committed",
         [](Watched& w) { ASSERT_EQ(w.files->Delete("cntrl900.dat"), DosCode::Ok); },
         {{"cntrl900.dat", "old slot"}, {"dir.dat", "old dir"}}},
        {"a delete committed, then a new file of the name not committed",
         [](Watched& w) {
             // The deletion is durable before the new file is made. The bytes synced afterwards
             // belong to a file no durable name leads to, so cntrl900.dat is gone after the cut.
             ASSERT_EQ(w.files->Delete("cntrl900.dat"), DosCode::Ok);
             ASSERT_EQ(w.files->CommitFolder(""), DosCode::Ok);
             w.Write("cntrl900.dat", "game's", true);
         },
         {{"dir.dat", "old dir"}}},
        {"a file replaced under its name: the old one comes back",
         [](Watched& w) {
             // With no folder commit the durable name still leads to the first file, and syncing
             // the second one touches only its own bytes.
             ASSERT_EQ(w.files->Delete("cntrl900.dat"), DosCode::Ok);
             w.Write("cntrl900.dat", "new", true);
         },
         {{"cntrl900.dat", "old slot"}, {"dir.dat", "old dir"}}},
        {"a file renamed twice, committed in between",
         [](Watched& w) {
             // Only the new file is committed with its name. Both renames come after that commit
             // and are undone, so each file returns to the name it had then.
             w.Write("cntrl900.s2n", "new", true);
             ASSERT_EQ(w.files->CommitFolder(""), DosCode::Ok);
             ASSERT_EQ(w.files->Rename("cntrl900.dat", "cntrl900.s2o"), DosCode::Ok);
             ASSERT_EQ(w.files->Rename("cntrl900.s2n", "cntrl900.dat"), DosCode::Ok);
         },
         {{"cntrl900.dat", "old slot"}, {"cntrl900.s2n", "new"}, {"dir.dat", "old dir"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Watched w;
        c.run(w);
        EXPECT_EQ(w.CutAndLook(), c.after);
    }
}

// Of a batch, any first few items may be durable at the cut, the folder last.
TEST(ForgetfulDisk, ACutInsideABatchKeepsTheItemsTheTestChooses) {
    struct Case {
        // Items of the second batch: 0 is dir.dat, 1 is cntrl900.s2n, 2 is the folder. A count of
        // 1 keeps the "!" of dir.dat; 2 keeps the new file's bytes too, yet nothing more shows, as
        // its name waits for the folder; with 3 it appears.
        std::size_t durable;
        Contents after;
    };
    const Case cases[] = {
        {0, {{"cntrl900.dat", "old slot"}, {"dir.dat", "new dir"}}},
        {1, {{"cntrl900.dat", "old slot"}, {"dir.dat", "new dir!"}}},
        {2, {{"cntrl900.dat", "old slot"}, {"dir.dat", "new dir!"}}},
        {3, {{"cntrl900.dat", "old slot"}, {"cntrl900.s2n", "new"}, {"dir.dat", "new dir!"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.durable);
        Watched w;
        std::array<FileHandle, 2> handles{};
        ASSERT_EQ(w.files->Open("dir.dat", handles[0]), DosCode::Ok);
        // Seven bytes, as many as "old dir" has, so nothing of the old text is left over.
        ASSERT_EQ(w.files->Write(handles[0], "new dir", 7), DosCode::Ok);
        ASSERT_EQ(w.files->CreateNew("cntrl900.s2n", handles[1]), DosCode::Ok);
        ASSERT_EQ(w.files->Write(handles[1], "new", 3), DosCode::Ok);
        // The batch before is wholly durable: the rule picks the second.
        const std::array<FileHandle, 1> slot{handles[0]};
        ASSERT_EQ(w.files->CommitTogether(slot, std::nullopt), DosCode::Ok);
        // With a count of 0 the second batch adds nothing, and dir.dat falls back to the "new dir"
        // of the first batch, not to "old dir".
        w.disk->durableInBatch = ForgetfulDisk::DurableFirst(1, c.durable);
        // Goes on after the 7 bytes already written, giving "new dir!".
        ASSERT_EQ(w.files->Write(handles[0], "!", 1), DosCode::Ok);
        ASSERT_EQ(w.files->CommitTogether(handles, ""), DosCode::Ok);
        // The rule goes by number, so if the two commits made more or fewer batches it could fall
        // on the wrong one.
        EXPECT_EQ(w.disk->Batches(), 2u);
        for (FileHandle handle : handles) ASSERT_EQ(w.files->Close(handle), DosCode::Ok);
        EXPECT_EQ(w.CutAndLook(), c.after);
    }
}

// The changes of names since the last folder commit reach the disk as the
// test chooses, each only where the disk holds what it needs.
TEST(ForgetfulDisk, ACutKeepsTheChangesOfNamesTheTestChoosesInTheirOrder) {
    struct Case {
        const char* what;
        // Numbers of pending changes: 0 renames cntrl900.dat to cntrl900.bak, 1 renames
        // cntrl900.s2n to cntrl900.dat, 2 deletes cntrl900.bak.
        std::vector<std::size_t> reaching;
        Contents after;
    };
    const Contents none = {{"cntrl900.dat", "old slot"}, {"cntrl900.s2n", "new"}, {"dir.dat", "old dir"}};
    // With 1 alone cntrl900.dat is still taken by the old slot, and with 2 alone there is no
    // cntrl900.bak to delete, so both are skipped. With 0 and 2 the old slot is renamed and then
    // deleted, while "new" stays under cntrl900.s2n.
    const Case cases[] = {
        {"none", {}, none},
        {"the second rename, whose name is still taken on the disk", {1}, none},
        {"the deletion of a name the disk never gave the file", {2}, none},
        {"the first rename", {0}, {{"cntrl900.bak", "old slot"}, {"cntrl900.s2n", "new"}, {"dir.dat", "old dir"}}},
        {"both renames", {0, 1}, {{"cntrl900.bak", "old slot"}, {"cntrl900.dat", "new"}, {"dir.dat", "old dir"}}},
        {"the first rename and the deletion", {0, 2}, {{"cntrl900.s2n", "new"}, {"dir.dat", "old dir"}}},
        {"all", {0, 1, 2}, {{"cntrl900.dat", "new"}, {"dir.dat", "old dir"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Watched w;
        w.Write("cntrl900.s2n", "new", true);
        // Empties the list of pending changes, so that the first rename below is number 0.
        ASSERT_EQ(w.files->CommitFolder(""), DosCode::Ok);
        ASSERT_EQ(w.files->Rename("cntrl900.dat", "cntrl900.bak"), DosCode::Ok);
        ASSERT_EQ(w.files->Rename("cntrl900.s2n", "cntrl900.dat"), DosCode::Ok);
        ASSERT_EQ(w.files->Delete("cntrl900.bak"), DosCode::Ok);
        EXPECT_EQ(w.disk->PendingNames(), 3u);
        const std::vector<std::size_t> reaching = c.reaching;
        w.disk->nameReachesDisk = [reaching](std::size_t change) {
            return std::find(reaching.begin(), reaching.end(), change) != reaching.end();
        };
        EXPECT_EQ(w.CutAndLook(), c.after);
    }
}

// Names the disk never saw, and folders under the watched one, are left as they are.
TEST(ForgetfulDisk, WhatTheDiskDidNotWatchStays) {
    Watched w;
    // Written past the file services after the disk took its stock, so the disk has no record of
    // game.dat until the rename.
    WriteFile(w.dir / "game.dat", "saved by the game");
    std::filesystem::create_directory(w.dir / "SUB");
    // The host first takes the bytes as durable under game.dat, then notes the rename, which is
    // not committed and so is undone.
    ASSERT_EQ(w.files->Rename("game.dat", "game.old"), DosCode::Ok);
    FileHandle handle = -1;
    // The parent of this path is SUB and not the watched folder, so the file is neither recorded
    // nor removed by the cut.
    ASSERT_EQ(w.files->Create("SUB\\inner.dat", handle), DosCode::Ok);
    ASSERT_EQ(w.files->Close(handle), DosCode::Ok);
    const Contents after = w.CutAndLook();
    EXPECT_EQ(after.at("game.dat"), "saved by the game") << "a file seen first at its rename counts as durable";
    EXPECT_EQ(after.count("game.old"), 0u);
    EXPECT_TRUE(std::filesystem::exists(w.dir / "SUB" / "inner.dat"));
}

}  // namespace
}  // namespace s2::test
