// The temporary-folder clean-up's selection at scale: a folder of 100,000
// items of the user and a procfs of 2,000 processes (descriptors, working
// directory, root and 30 mapped files each, some inside the folder), read in
// one pass and matched per item. The budget is one second; the machine's load
// is printed beside the time, as a loaded machine stretches it. Then the
// selection alone against its bare I/O (the folder listed with each entry's
// status, as a walk reads it), interleaved, median of 5.
// Usage: brenhavel-temp-cleanup-bench [ITEMS] [PROCESSES]

#include "cleanup/temp_folder_cleanup.h"
#include "platform/directory_enumerator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int processes = argc > 2 ? std::atoi(argv[2]) : 2000;
    const fs::path base = fs::temp_directory_path() / ("bh-temp-cleanup-bench-" + std::to_string(::getpid()));
    const fs::path temp = base / "tmp";
    const fs::path proc = base / "proc";
    fs::create_directories(temp);
    for (int i = 0; i < items; ++i) {
        if (i % 10 == 0)
            fs::create_directory(temp / ("d" + std::to_string(i)));
        else
            std::ofstream(temp / ("f" + std::to_string(i)));
    }
    for (int p = 0; p < processes; ++p) {
        const fs::path dir = proc / std::to_string(1000 + p);
        fs::create_directories(dir / "fd");
        fs::create_directory_symlink("/", dir / "root");
        fs::create_directory_symlink(
            p % 50 == 0 ? temp / ("d" + std::to_string(p * 10)) : fs::path("/home/user"), dir / "cwd");
        for (int fd = 0; fd < 12; ++fd) {
            const std::string target = fd < 3    ? "/dev/pts/0"
                                       : fd == 5 ? "socket:[" + std::to_string(p) + "]"
                                       : fd == 7
                                           ? (temp / ("f" + std::to_string(p * 7 + 1))).string()
                                           : "/usr/lib/x86_64-linux-gnu/lib" + std::to_string(fd) + ".so";
            fs::create_symlink(target, dir / "fd" / std::to_string(fd));
        }
        std::ofstream maps(dir / "maps");
        for (int m = 0; m < 30; ++m)
            maps << "7f0000" << m << "-7f0001" << m << " r-xp 00000000 08:01 " << 1000 + m
                 << "                      /usr/lib/x86_64-linux-gnu/libm" << m << ".so.6\n";
        maps << "7ffd0000-7ffd1000 rw-p 00000000 00:00 0                          [stack]\n";
    }

    const auto start = std::chrono::steady_clock::now();
    const bh::THeldEntries held = bh::ReadProcessHeldEntries({}, proc.string());
    const bh::TTempCleanupSelection selection = bh::SelectTempCleanupItems(temp.string(), ::getuid(), held);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf(
        "items=%d processes=%d held-entries=%zu offered=%zu held=%lld elapsed=%.3fs load=%.2f %.2f %.2f %s\n",
        items, processes, held.GetCount(), selection.Items.size(),
        static_cast<long long>(selection.HeldCount), seconds, load[0], load[1], load[2],
        seconds <= 1.0 ? "within 1 s" : "OVER 1 s");

    auto ms = [](auto&& work) {
        const auto begin = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    };
    std::vector<double> bare, selecting;
    size_t listed = 0;
    for (int round = 0; round < 5; ++round) {
        bare.push_back(ms([&] {
            bh::TUniqueFd fd;
            bh::TDirectoryEnumerator enumerator;
            if (bh::OpenDirectory(temp.string(), fd) == bh::ERROR_SUCCESS)
                enumerator.List(fd.Get(), bh::TListingDetail::Status);
            listed = enumerator.Entries().size();
        }));
        selecting.push_back(ms([&] { bh::SelectTempCleanupItems(temp.string(), ::getuid(), held); }));
    }
    auto median = [](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    ::getloadavg(load, 3);
    std::printf(
        "selection alone %.1f ms, bare listing with status %.1f ms (%zu entries): %.2f x; load=%.2f %.2f "
        "%.2f\n",
        median(selecting), median(bare), listed, median(selecting) / median(bare), load[0], load[1], load[2]);
    fs::remove_all(base);
    return seconds <= 1.0 ? 0 : 1;
}
