// The NTFS master-file-table reader, and the whole scan road built on it,
// on a large volume (300,000 files in 20,000 folders, made with mkntfs and
// ntfs-3g and cached under /tmp/brenhavel-bench, or $BH_BENCH_DIR when set),
// and a plain walk of the same volume mounted through ntfs-3g for comparison.
// BM_NtfsRoadAgainstBareParse sets the road and the reader beside a bare
// parse of the same $MFT, interleaved round by round, and prints medians and
// ratios with the machine's load.
// Needs root (FUSE mounts), mkntfs and ntfs-3g.

#include "scan/indexed_root_folder.h"
#include "volume/ntfs_reader.h"
#include "volume_reader_scan.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kTopFolders = 200;
constexpr int kSubFolders = 99; // 200 + 200 x 99 = 20,000 folders
constexpr int kFilesPerFolder = 15;

// Read while the program's globals are set up, before main, so the variable must be in the
// environment at the start. An empty value counts as unset. The two paths below are built from
// this one and must stay after it.
const std::string kBenchFolder = [] {
    const char* folder = std::getenv("BH_BENCH_DIR");
    return std::string(folder && *folder ? folder : "/tmp/brenhavel-bench");
}();
const std::string kImage = kBenchFolder + "/ntfs-300k.img";
const std::string kMount = kBenchFolder + "/mnt";

// Runs a program found through PATH, with its output discarded, and waits for it to end. Returns
// the exit status, or -1 when it could not be started or was ended by a signal. The arguments are
// taken by value because argv points into these strings, which must live until the spawn.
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
    // Clears a mount that an earlier, interrupted run may have left on the folder. The result is
    // ignored, since usually nothing is mounted there and umount then fails.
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
        // The round with s = -1 fills the top folder itself, so each top folder yields 100 folders
        // with files.
        for (int s = -1; s < kSubFolders; ++s) {
            std::string folder = s < 0 ? top : top + "/sub folder " + std::to_string(s);
            if (s >= 0)
                fs::create_directory(folder);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                // Numbers the files from 0 to 299,999 without gaps or repeats: t = 1, s = 0, f = 2
                // gives (100 + 0 + 1) * 15 + 2 = 1517. Sizes, names and links all follow from this
                // number, so each newly made image has the same content.
                int serial = (t * (kSubFolders + 1) + s + 1) * kFilesPerFolder + f;
                std::string path = folder + "/file " + std::to_string(serial) + ".dat";
                // Serial 7 gets 259 bytes and serial 50 gets 8050. The small sizes stay below 600
                // and the large ones below 38,000, so the 40,000 bytes of content always suffice;
                // larger sizes here would need a longer string.
                size_t size = serial % 50 == 0 ? 8000 + serial % 30000 : serial * 37 % 600;
                // The stream is a temporary and closes at the end of this statement, so the file
                // is written before a link to it is made.
                std::ofstream(path, std::ios::binary)
                    .write(content.data(), static_cast<std::streamsize>(size));
                if (serial % 100 == 0)
                    fs::create_hard_link(path, folder + "/link " + std::to_string(serial) + ".dat");
            }
        }
    }
}

// Must run before a benchmark touches the image. It makes the image if there is none and then does
// nothing more in this process. The flag is set last, so a call that throws leaves it unset.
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
        // Only the length is set here, 3 GiB, with no data written. mkntfs takes the size of the
        // volume from it.
        fs::resize_file(partial, uint64_t{3} << 30);
        if (Run({"mkntfs", "-F", "-q", "-Q", "-L", "Bench", partial}) != 0)
            throw std::runtime_error("mkntfs failed");
        // The final name is given only after formatting succeeded; a failed mkntfs leaves just the
        // partial file, which the next attempt removes first.
        fs::rename(partial, kImage);
        try {
            Mount();
            Populate();
            // The benchmarks read the image file directly and not through the mount, so the file
            // system is unmounted before they open it.
            Unmount();
        } catch (...) {
            // Unmounts before deleting, as ntfs-3g may still have the image open. Without the
            // removal, the next run would find the image by name and measure a half-filled volume.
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
        // The reader is built and destroyed inside the loop, so opening the image and freeing the
        // nodes are part of the measured time.
        bh::TNtfsReader reader(kImage, "/vol", bh::rmStandardInformation | bh::rmRunAllocation, true);
        reader.ProcessMft();
        records = reader.GetNodes().size();
        names = reader.GetNameCount();
        benchmark::DoNotOptimize(reader.GetNodes().data());
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["names"] = static_cast<double>(names);
    // Every iteration reads the same image, so the last count times the iterations is the total.
    // The rate is taken over wall time because the benchmark is registered with UseRealTime.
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

// The bare reference: the $MFT read in 4 MiB reads, each record's
// update sequence applied, its attributes walked and every $FILE_NAME's name,
// parent reference and sizes folded into counters and a checksum. No checks
// beyond what keeps it inside the buffer, no names kept, no tree.
struct TBareParse {
    uint64_t Records = 0;
    uint64_t Names = 0;
    // Folded from every name so that the parsing cannot be optimized away. It depends on the order
    // of the records and on how they are split among threads.
    uint64_t Checksum = 0;
};

// The fields are copied out with memcpy because they may lie at unaligned addresses. The bytes are
// taken in the machine's own order, which must be little-endian as NTFS stores them.
uint16_t Get16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t Get64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// On disk, NTFS replaces the last two bytes of each 512-byte sector of a record with a check
// number and keeps the real bytes in an array. A 1024-byte record has a count of 3: the check
// number and the bytes for offsets 510 and 1022. On a mismatch the record is left partly restored,
// so the caller must drop it.
bool ApplyFixups(uint8_t* rec, uint32_t recordBytes) {
    const uint16_t usaOffset = Get16(rec + 4), usaCount = Get16(rec + 6);
    if (usaCount == 0 || usaOffset + 2u * usaCount > recordBytes || (usaCount - 1u) * 512 > recordBytes)
        return false;
    const uint16_t check = Get16(rec + usaOffset);
    for (uint32_t i = 1; i < usaCount; ++i) {
        uint8_t* end = rec + i * 512 - 2;
        if (Get16(end) != check)
            return false;
        std::memcpy(end, rec + usaOffset + 2 * i, 2);
    }
    return true;
}

void ParseRecord(uint8_t* rec, uint32_t recordBytes, TBareParse& out) {
    // The signature "FILE" and the in-use flag stand in front of the first sector's end, so they
    // can be read before the fix-ups. Free and foreign records are thus dropped without that work.
    if (Get32(rec) != 0x454C4946 || (Get16(rec + 0x16) & 1) == 0 || !ApplyFixups(rec, recordBytes))
        return;
    ++out.Records;
    // Clamped to the record, so that a wrong used size cannot lead the walk into the next record.
    const uint32_t inUse = std::min(Get32(rec + 0x18), recordBytes);
    for (uint32_t offset = Get16(rec + 0x14); offset + 24 <= inUse;) {
        const uint8_t* a = rec + offset;
        const uint32_t type = Get32(a), length = Get32(a + 4);
        // A length under 24, zero included, would stall the walk or misalign it. The subtraction
        // cannot wrap, because the loop condition keeps the offset below the used size.
        if (type == 0xFFFFFFFF || length < 24 || length > inUse - offset)
            break;
        if (type == 0x30 && a[8] == 0) {
            const uint8_t* v = a + Get16(a + 0x14);
            const uint32_t valueLength = Get32(a + 0x10);
            if (v + 66 <= rec + inUse && valueLength >= 66u + 2u * v[0x40]) {
                // The mask keeps the low 48 bits of the parent reference, its record number, and
                // drops the sequence number above them. Starting from the previous checksum chains
                // all names of one part together.
                uint64_t h =
                    out.Checksum ^ (Get64(v) & 0xFFFFFFFFFFFFull) ^ Get64(v + 0x28) ^ Get64(v + 0x30);
                for (uint32_t i = 0; i < v[0x40]; ++i)
                    h = (h ^ Get16(v + 0x42 + 2 * i)) * 0x100000001B3ull;
                out.Checksum = h;
                ++out.Names;
            }
        }
        offset += length;
    }
}

// The $MFT as reads of at most 4 MiB each: byte offsets in the image and lengths.
struct TBareMft {
    uint32_t RecordBytes = 0;
    std::vector<std::pair<uint64_t, uint64_t>> Chunks;
};

// Follows the volume's own pointers: the boot sector gives the cluster and record sizes and the
// place of record 0, and record 0 describes where the whole $MFT lies. The extents found there are
// then cut into chunks.
TBareMft LocateMft(int fd) {
    auto readAt = [fd](void* buffer, size_t count, uint64_t position) {
        if (pread(fd, buffer, count, static_cast<off_t>(position)) != static_cast<ssize_t>(count))
            throw std::runtime_error("short read of the image");
    };
    uint8_t boot[512];
    readAt(boot, sizeof boot, 0);
    const uint64_t cluster = uint64_t{Get16(boot + 0x0B)} * boot[0x0D];
    const auto perRecord = static_cast<int8_t>(boot[0x40]);
    TBareMft mft;
    // A positive value counts clusters, a negative one is a power of two: the byte 0xF6 is -10,
    // which gives 1 << 10 = 1024 bytes.
    const uint32_t recordBytes =
        perRecord > 0 ? static_cast<uint32_t>(perRecord * cluster) : 1u << static_cast<unsigned>(-perRecord);
    mft.RecordBytes = recordBytes;
    // Record 0 gives the runs of the $MFT's own data.
    std::vector<uint8_t> rec0(recordBytes);
    readAt(rec0.data(), recordBytes, Get64(boot + 0x30) * cluster);
    if (!ApplyFixups(rec0.data(), recordBytes))
        throw std::runtime_error("record 0 is damaged");
    std::vector<std::pair<uint64_t, uint64_t>> extents; // byte offset, bytes
    uint64_t mftBytes = 0;
    for (uint32_t offset = Get16(rec0.data() + 0x14); offset + 24 <= recordBytes;) {
        const uint8_t* a = rec0.data() + offset;
        if (Get32(a) == 0xFFFFFFFF || Get32(a + 4) == 0)
            break;
        // Type 0x80 is $DATA, and the 1 marks it as non-resident, with its content in clusters
        // listed as runs. The first such attribute is used and the search ends.
        if (Get32(a) == 0x80 && a[8] == 1) {
            mftBytes = Get64(a + 0x38);
            int64_t lcn = 0;
            for (const uint8_t* run = a + Get16(a + 0x20); *run != 0;) {
                // The header's low half gives the number of length bytes, the high half the number
                // of offset bytes. 21 10 00 02 is 16 clusters at 0x200 = 512; a following 11 08 F0
                // is 8 clusters at an offset relative to that.
                const unsigned lengthBytes = *run & 0xF, offsetBytes = *run >> 4;
                uint64_t clusters = 0;
                for (unsigned i = 0; i < lengthBytes; ++i)
                    clusters |= uint64_t{run[1 + i]} << (8 * i);
                int64_t delta = 0;
                for (unsigned i = 0; i < offsetBytes; ++i)
                    delta |= int64_t{run[1 + lengthBytes + i]} << (8 * i);
                // Offsets are signed, and the top bit of the last byte is the sign. The single
                // byte F0 reads as 240, less 256 is -16, so a run after cluster 512 starts at 496.
                if (offsetBytes && (run[lengthBytes + offsetBytes] & 0x80))
                    delta -= int64_t{1} << (8 * offsetBytes);
                lcn += delta;
                extents.emplace_back(static_cast<uint64_t>(lcn) * cluster, clusters * cluster);
                run += 1 + lengthBytes + offsetBytes;
            }
            break;
        }
        offset += Get32(a + 4);
    }
    constexpr uint64_t kChunk = 4u << 20;
    for (auto [start, bytes] : extents) {
        // The last clusters may reach past the data's size, so the extents are trimmed against
        // what is left of it: two of 64 KiB with 100 KiB of data give 64 and 36. An extent trimmed
        // to zero adds no chunk.
        bytes = std::min(bytes, mftBytes);
        mftBytes -= bytes;
        // An extent of 10 MiB becomes chunks of 4, 4 and 2 MiB. With records of 1024 bytes these
        // cuts fall between records.
        for (uint64_t done = 0; done < bytes; done += kChunk)
            mft.Chunks.emplace_back(start + done, std::min(kChunk, bytes - done));
    }
    return mft;
}

// The chunks first, first+step, first+2 step ... of the $MFT, parsed into `out`.
void ParseChunks(int fd, const TBareMft& mft, size_t first, size_t step, TBareParse& out) {
    std::vector<uint8_t> buffer;
    for (size_t c = first; c < mft.Chunks.size(); c += step) {
        const auto [start, count] = mft.Chunks[c];
        buffer.resize(count);
        // pread takes its position as an argument and leaves the descriptor's own alone, so all
        // threads can share one descriptor.
        if (pread(fd, buffer.data(), count, static_cast<off_t>(start)) != static_cast<ssize_t>(count))
            throw std::runtime_error("short read of the image");
        // The fix-ups are written into this buffer only; the image stays as it is, and the buffer
        // is reused for the next chunk.
        for (uint64_t r = 0; r + mft.RecordBytes <= count; r += mft.RecordBytes)
            ParseRecord(buffer.data() + r, mft.RecordBytes, out);
    }
}

// The bare parse on `threads` threads, each taking every threads-th chunk.
TBareParse BareMftParse(const std::string& image, size_t threads) {
    int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + image);
    TBareParse total;
    try {
        const TBareMft mft = LocateMft(fd);
        // Sized before any thread starts, so the references held by the workers stay valid and
        // each writes to its own element without a lock.
        std::vector<TBareParse> parts(threads);
        std::vector<std::thread> workers;
        std::vector<std::exception_ptr> failures(threads);
        for (size_t t = 1; t < threads; ++t)
            workers.emplace_back([&, t] {
                // An exception leaving a thread's function would end the process, so each worker
                // stores its own, and it is thrown again after the joins.
                try {
                    ParseChunks(fd, mft, t, threads, parts[t]);
                } catch (...) {
                    failures[t] = std::current_exception();
                }
            });
        // The calling thread takes share 0, so a run on one thread starts no workers at all.
        ParseChunks(fd, mft, 0, threads, parts[0]);
        for (std::thread& worker : workers)
            worker.join();
        for (const std::exception_ptr& failure : failures)
            if (failure)
                std::rethrow_exception(failure);
        for (const TBareParse& part : parts) {
            total.Records += part.Records;
            total.Names += part.Names;
            total.Checksum += part.Checksum;
        }
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
    return total;
}

// Counts the processor time of all threads of the process together, so a run split over several
// threads can show more of it than wall time.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double WallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string LoadAverages() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Takes a copy, so the caller's values keep their order. With an even count it returns the upper
// of the two middle values; with none it returns 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

struct TTimed {
    std::vector<double> Wall, Cpu;
    template <class F> void Run(F&& f) {
        // The wall clock is started first and read last, so its span encloses that of the
        // processor clock. Whatever the callable frees before it returns is counted too.
        const double wall = WallSeconds(), cpu = ProcessCpuSeconds();
        f();
        Cpu.push_back(ProcessCpuSeconds() - cpu);
        Wall.push_back(WallSeconds() - wall);
    }
};

// One round per iteration: the bare parse on one thread and on kBareThreads,
// the reader alone and the whole road, each on the warm image, so that the
// machine's load falls on all of them alike. Counters are medians over the
// rounds (ms) and their ratios: road_x to the one-thread parse, road_x8 to
// the split one.
constexpr size_t kBareThreads = 8;

void BM_NtfsRoadAgainstBareParse(benchmark::State& state) {
    EnsureImage();
    const std::string loadBefore = LoadAverages();
    TTimed bare, bare8, reader, road;
    TBareParse parsed, parsed8;
    uint64_t records = 0, files = 0;
    for (auto _ : state) {
        // The first round may still have to read the image from the disk. One slow round among
        // nine does not become the median.
        bare.Run([&] { parsed = BareMftParse(kImage, 1); });
        bare8.Run([&] { parsed8 = BareMftParse(kImage, kBareThreads); });
        reader.Run([&] {
            bh::TNtfsReader r(kImage, "/vol", bh::rmStandardInformation | bh::rmRunAllocation, true);
            r.ProcessMft();
            benchmark::DoNotOptimize(r.GetNodes().data());
        });
        road.Run([&] {
            std::unique_ptr<bh::TIndexedRootFolder> root = bh::ScanNtfsVolume(kImage, records);
            files = static_cast<uint64_t>(root->GetTotalFileNumber());
        });
    }
    benchmark::DoNotOptimize(parsed.Checksum);
    benchmark::DoNotOptimize(parsed8.Checksum);
    // The checksums are left out of this comparison: the split parse adds up eight separate
    // chains, which differ from one chain over all records even when the same names were seen.
    if (parsed8.Records != parsed.Records || parsed8.Names != parsed.Names)
        state.SkipWithError("the split bare parse saw other records than the whole one");
    const double bareWall = Median(bare.Wall), bareCpu = Median(bare.Cpu);
    state.counters["bare_ms"] = bareWall * 1e3;
    state.counters["bare_cpu_ms"] = bareCpu * 1e3;
    const double bare8Wall = Median(bare8.Wall);
    state.counters["bare8_ms"] = bare8Wall * 1e3;
    state.counters["bare8_cpu_ms"] = Median(bare8.Cpu) * 1e3;
    state.counters["reader_ms"] = Median(reader.Wall) * 1e3;
    state.counters["reader_cpu_ms"] = Median(reader.Cpu) * 1e3;
    state.counters["road_ms"] = Median(road.Wall) * 1e3;
    state.counters["road_cpu_ms"] = Median(road.Cpu) * 1e3;
    // With medians of 200 ms for the bare parse, 50 ms for the split one and 600 ms for the road,
    // road_x is 3 and road_x8 is 12.
    state.counters["reader_x"] = Median(reader.Wall) / bareWall;
    state.counters["road_x"] = Median(road.Wall) / bareWall;
    state.counters["road_x8"] = Median(road.Wall) / bare8Wall;
    state.counters["road_cpu_x"] = Median(road.Cpu) / bareCpu;
    state.counters["bare_names"] = static_cast<double>(parsed.Names);
    state.counters["bare_records"] = static_cast<double>(parsed.Records);
    state.counters["files"] = static_cast<double>(files);
    state.SetLabel("load " + loadBefore + " -> " + LoadAverages());
}
BENCHMARK(BM_NtfsRoadAgainstBareParse)->Unit(benchmark::kMillisecond)->Iterations(9);

// Every entry listed and its metadata read, as a plain enumeration does.
uint64_t Walk(int dirFd) {
    uint64_t entries = 0;
    // Takes over the descriptor it is given: closedir closes it together with the stream, and the
    // failure branch closes it by hand. The count leaves out the starting folder itself.
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return 0;
    }
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        // Links are not followed here or in the open below, so a link to a parent folder cannot
        // make the walk run in circles. An entry whose metadata cannot be read is not counted.
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        ++entries;
        if (S_ISDIR(st.st_mode)) {
            int child = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A folder that cannot be opened still counts as one entry, only without its content.
            // The descriptors of all parent folders stay open during the descent.
            if (child >= 0)
                entries += Walk(child);
        }
    }
    closedir(dir);
    return entries;
}

void BM_Ntfs3gMountedWalk(benchmark::State& state) {
    EnsureImage();
    // Mounting and unmounting stand outside the loop, so their time is not part of the walk's.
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
