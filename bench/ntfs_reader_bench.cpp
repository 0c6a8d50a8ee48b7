// The NTFS master-file-table reader, and the whole scan road built on it,
// on a large volume (300,000 files in 20,000 folders, made with mkntfs and
// ntfs-3g and cached under /tmp/brenhavel-bench, or $BH_BENCH_DIR when set),
// and a plain walk of the same volume mounted through ntfs-3g for comparison.
// Needs root (FUSE mounts), mkntfs and ntfs-3g.

#include "scan/indexed_root_folder.h"
#include "volume/ntfs_reader.h"
#include "volume_reader_scan.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kTopFolders = 200;
constexpr int kSubFolders = 99; // 200 + 200 x 99 = 20,000 folders
constexpr int kFilesPerFolder = 15;

const std::string kBenchFolder = [] {
    const char* folder = std::getenv("BH_BENCH_DIR");
    return std::string(folder && *folder ? folder : "/tmp/brenhavel-bench");
}();
const std::string kImage = kBenchFolder + "/ntfs-300k.img";
const std::string kMount = kBenchFolder + "/mnt";

int Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void Mount() {
    Run({"umount", kMount});
    fs::create_directories(kMount);
    if (Run({"ntfs-3g", kImage, kMount}) != 0)
        throw std::runtime_error("ntfs-3g could not mount " + kImage);
}

void Unmount() {
    Run({"umount", kMount});
}

// Folders top/sub, each with files of mixed sizes: most resident, every
// 50th non-resident, every 100th with a second name in its parent.
void Populate() {
    std::string content(40000, 'x');
    for (int t = 0; t < kTopFolders; ++t) {
        std::string top = kMount + "/top" + std::to_string(t);
        fs::create_directory(top);
        for (int s = -1; s < kSubFolders; ++s) {
            std::string folder = s < 0 ? top : top + "/sub folder " + std::to_string(s);
            if (s >= 0)
                fs::create_directory(folder);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                int serial = (t * (kSubFolders + 1) + s + 1) * kFilesPerFolder + f;
                std::string path = folder + "/file " + std::to_string(serial) + ".dat";
                size_t size = serial % 50 == 0 ? 8000 + serial % 30000 : serial * 37 % 600;
                std::ofstream(path, std::ios::binary)
                    .write(content.data(), static_cast<std::streamsize>(size));
                if (serial % 100 == 0)
                    fs::create_hard_link(path, folder + "/link " + std::to_string(serial) + ".dat");
            }
        }
    }
}

void EnsureImage() {
    static bool ready = false;
    if (ready)
        return;
    // The reader's diagnostic lines go beside the image, not into the user's log.
    ::setenv("XDG_DATA_HOME", (kBenchFolder + "/data").c_str(), 1);
    if (!fs::exists(kImage)) {
        fs::create_directories(kBenchFolder);
        std::string partial = kImage + ".partial";
        fs::remove(partial);
        { std::ofstream(partial, std::ios::binary); }
        fs::resize_file(partial, uint64_t{3} << 30);
        if (Run({"mkntfs", "-F", "-q", "-Q", "-L", "Bench", partial}) != 0)
            throw std::runtime_error("mkntfs failed");
        fs::rename(partial, kImage);
        try {
            Mount();
            Populate();
            Unmount();
        } catch (...) {
            Unmount();
            fs::remove(kImage);
            throw;
        }
    }
    ready = true;
}

void BM_NtfsReaderProcessMft(benchmark::State& state) {
    EnsureImage();
    uint64_t records = 0, names = 0;
    for (auto _ : state) {
        bh::TNtfsReader reader(kImage, "/vol", bh::rmStandardInformation | bh::rmRunAllocation, true);
        reader.ProcessMft();
        records = reader.GetNodes().size();
        names = reader.GetNameCount();
        benchmark::DoNotOptimize(reader.GetNodes().data());
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["names"] = static_cast<double>(names);
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(records * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NtfsReaderProcessMft)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// The whole NTFS road of the scan command: the reader and the scan tree
// built from it, hard links counted once, the tree freed with the root.
void BM_NtfsScanTree(benchmark::State& state) {
    EnsureImage();
    uint64_t records = 0, files = 0, folders = 0;
    for (auto _ : state) {
        std::unique_ptr<bh::TIndexedRootFolder> root = bh::ScanNtfsVolume(kImage, records);
        files = static_cast<uint64_t>(root->GetTotalFileNumber());
        folders = static_cast<uint64_t>(root->GetTotalFolderNumber());
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["files"] = static_cast<double>(files);
    state.counters["folders"] = static_cast<double>(folders);
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(records * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NtfsScanTree)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// Every entry listed and its metadata read, as a plain enumeration does.
uint64_t Walk(int dirFd) {
    uint64_t entries = 0;
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return 0;
    }
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        ++entries;
        if (S_ISDIR(st.st_mode)) {
            int child = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                entries += Walk(child);
        }
    }
    closedir(dir);
    return entries;
}

void BM_Ntfs3gMountedWalk(benchmark::State& state) {
    EnsureImage();
    Mount();
    uint64_t entries = 0;
    for (auto _ : state)
        entries = Walk(open(kMount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Unmount();
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["entries/s"] =
        benchmark::Counter(static_cast<double>(entries * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Ntfs3gMountedWalk)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
