#pragma once
// A real FAT file system through FUSE for as long as a FatVolume lives: an
// image made with mkfs.vfat, mounted read-write with fusefat (in the
// foreground, as this process's child, on one thread), and unmounted with fusermount -u (lazily, if
// it stays busy) whatever the caller did. Where a tool is missing or
// /dev/fuse cannot be used, nothing is mounted and WhyNot says why. It needs
// POSIX and nothing of the program or of a test framework, so that the FAT
// tests and the benchmarks mount their volumes the same way.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace s2::test {

namespace fat_volume_detail {

// The full path of a program on PATH (or in the sbin folders), or "" for none.
inline std::string Program(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = std::string(path != nullptr ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t colon = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, colon - start)) / name;
        if (colon > start && access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = colon + 1;
    }
    return "";
}

// Runs a program with its output into log; its pid, or -1.
inline pid_t Spawn(std::vector<std::string> words, const std::filesystem::path& log) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Runs a program to its end; true when it exited with 0.
inline bool Run(const std::vector<std::string>& words, const std::filesystem::path& log) {
    const pid_t child = Spawn(words, log);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool IsFuseMount(const std::filesystem::path& folder) {
    constexpr long FuseSuperMagic = 0x65735546;
    struct statfs info {};
    return statfs(folder.c_str(), &info) == 0 && info.f_type == FuseSuperMagic;
}

// What a tool said of its failure: FUSE's own lines start with "fuse:"
// (fusefat's others report on the volume); else its last line.
inline std::string Said(const std::filesystem::path& log) {
    std::ifstream file(log);
    if (!file) return "(nothing said)";
    std::stringstream text;
    text << file.rdbuf();
    std::string said, last;
    for (std::string line; std::getline(text, line); last = line)
        if (line.rfind("fuse:", 0) == 0) said += (said.empty() ? "" : "; ") + line;
    return said.empty() ? last : said;
}

}  // namespace fat_volume_detail

class FatVolume {
public:
    // An image of bytes mounted at mountPoint, an empty folder of the
    // caller's; the image and the tools' logs lie in a folder of their own
    // under the temporary folder, removed with the volume.
    FatVolume(const std::filesystem::path& mountPoint, std::uintmax_t bytes) : mountPoint_(mountPoint) {
        std::string pattern = (std::filesystem::temp_directory_path() / "s2slot-fat-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            whyNot_ = std::string("no folder for the image (") + std::strerror(errno) + ")";
            return;
        }
        work_ = pattern;
        log_ = work_ / "fusefat.log";
        Mount(bytes);
    }
    ~FatVolume() {
        Unmount();
        std::error_code ignored;
        if (!work_.empty()) std::filesystem::remove_all(work_, ignored);
    }
    FatVolume(const FatVolume&) = delete;
    FatVolume& operator=(const FatVolume&) = delete;

    bool Mounted() const { return daemon_ > 0; }
    // Why the volume is not mounted; empty when it is.
    const std::string& WhyNot() const { return whyNot_; }
    // A missing tool is the project's own install step missing (tools/install-deps), not the machine's limit.
    bool ToolMissing() const { return toolMissing_; }
    // The volume's root folder.
    const std::filesystem::path& Path() const { return mountPoint_; }

private:
    void Mount(std::uintmax_t bytes) {
        namespace detail = fat_volume_detail;
        const std::string mkfs = detail::Program("mkfs.vfat"), fusefat = detail::Program("fusefat");
        fusermount_ = detail::Program("fusermount");
        if (fusermount_.empty()) fusermount_ = detail::Program("fusermount3");
        if (mkfs.empty() || fusefat.empty() || fusermount_.empty()) {
            toolMissing_ = true;
            whyNot_ =
                "mkfs.vfat (dosfstools), fusefat or fusermount (fuse) is not installed; "
                "tools/install-deps installs them";
            return;
        }
        const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fuse < 0) {
            whyNot_ = std::string("/dev/fuse cannot be opened here (") + std::strerror(errno) +
                      "): no FUSE on this machine or in this container";
            return;
        }
        close(fuse);
        const std::filesystem::path image = work_ / "fat.img", mkfsLog = work_ / "mkfs.log";
        std::ofstream{image};
        std::filesystem::resize_file(image, bytes);
        // No volume label: fusefat would list it as a file of the root folder.
        if (!detail::Run({mkfs, image.string()}, mkfsLog)) {
            whyNot_ = "mkfs.vfat failed: " + detail::Said(mkfsLog);
            return;
        }
        // -f keeps fusefat in the foreground as our child, -s on one thread.
        const pid_t daemon =
            detail::Spawn({fusefat, "-f", "-s", "-o", "rw+", image.string(), mountPoint_.string()}, log_);
        if (daemon <= 0) {
            whyNot_ = "fusefat could not be started";
            return;
        }
        for (int wait = 0; wait < 100 && !detail::IsFuseMount(mountPoint_); ++wait) {
            int status = 0;
            if (waitpid(daemon, &status, WNOHANG) == daemon) {
                whyNot_ = "fusefat ended without mounting: " + detail::Said(log_);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        daemon_ = daemon;
        if (!detail::IsFuseMount(mountPoint_)) {
            whyNot_ = "fusefat did not mount within 5 s: " + detail::Said(log_);
            Unmount();
        }
    }

    void Unmount() {
        namespace detail = fat_volume_detail;
        if (daemon_ <= 0) return;
        bool unmounted = !detail::IsFuseMount(mountPoint_);
        for (int attempt = 0; attempt < 20 && !unmounted; ++attempt) {
            unmounted =
                detail::Run({fusermount_, "-u", mountPoint_.string()}, log_) || !detail::IsFuseMount(mountPoint_);
            if (!unmounted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!unmounted) detail::Run({fusermount_, "-u", "-z", mountPoint_.string()}, log_);
        for (int wait = 0; wait < 50; ++wait) {
            if (waitpid(daemon_, nullptr, WNOHANG) == daemon_) {
                daemon_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(daemon_, SIGKILL);
        waitpid(daemon_, nullptr, 0);
        daemon_ = -1;
    }

    std::filesystem::path mountPoint_, work_, log_;
    std::string fusermount_;
    pid_t daemon_ = -1;
    std::string whyNot_;
    bool toolMissing_ = false;
};

}  // namespace s2::test
