// Reading a FAT32 and an exFAT volume of 100,000 files with the readers,
// against mounting the same image (exfat-fuse, fusefat) and walking it as a
// plain enumeration would (every entry's attributes). The images are made
// once under /tmp/brenhavel-bench, or $BH_BENCH_DIR when set (root: loop
// devices and FUSE).

#include "volume/exfat_reader.h"
#include "volume/fat32_reader.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// An empty BH_BENCH_DIR counts as unset; taken as it is, it would turn kMount into the system's
// own /mnt.
const std::string kFolder = [] {
    const char* folder = std::getenv("BH_BENCH_DIR");
    return std::string(folder && *folder ? folder : "/tmp/brenhavel-bench");
}();
// Must stay below kFolder: globals of one source file are initialised from top to bottom, and this
// one reads kFolder.
const std::string kMount = kFolder + "/mnt";

// std::system gives 0 only when the shell ran and the command succeeded. Anything else ends the
// whole process with code 1, so no benchmark goes on with a missing image or an empty mount
// folder.
void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

void EnsureImages() {
    // The initialiser of the static runs on the first call only, so each benchmark may call this
    // and the script still starts once per process. BH_BENCH_DIR is a macro here, joined to the
    // script's name at compile time; the environment's folder arrives through kFolder.
    static const bool made = [] {
        Run("bash '" BH_BENCH_DIR "/make-volume-bench-images.sh' '" + kFolder + "'");
        return true;
    }();
    (void)made;
}

// The image's bytes, so that decoding alone can be timed.
bh::TBytes LoadImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bh::TBytes(std::istreambuf_iterator<char>(in), {});
}

class TMemorySource : public bh::IRawVolumeSource {
public:
    // Keeps a reference, not a copy: the buffer must outlive the readers built on it, which is why
    // ReaderDecodingOnly declares it outside its loop.
    explicit TMemorySource(const bh::TBytes& bytes) : fBytes(bytes) {}
    void ReadAt(uint64_t offset, void* buffer, uint32_t count) override {
        if (bh::CheckVolumeReadRange(fBytes.size(), offset, count))
            std::memcpy(buffer, fBytes.data() + offset, count);
    }
    uint64_t GetLength() override { return fBytes.size(); }
    std::string GetDescription() override { return "memory"; }

private:
    const bh::TBytes& fBytes;
};

// Needs a reader whose Process has run. Each call overwrites the counters, so the values shown
// come from the last iteration.
template <typename TReader> void Report(benchmark::State& state, const TReader& reader) {
    const double entries = static_cast<double>(reader.GetEntries().size());
    state.counters["entries"] = entries;
    // The flag multiplies the value by the number of iterations and divides by the time: 100,000
    // entries in each of 5 iterations taking 2 s together show as 250,000 per second.
    state.counters["entries_per_s"] =
        benchmark::Counter(entries, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MiB_read"] = static_cast<double>(reader.GetBytesRead()) / (1 << 20);
}

template <typename TReader> void ReaderOnImage(benchmark::State& state, const std::string& image) {
    EnsureImages();
    const std::string path = kFolder + "/" + image;
    for (auto _ : state) {
        // Opening the source and building the reader are timed together with Process, on a new
        // reader each time.
        TReader reader(bh::TRawVolumeSource::Create(path));
        reader.Process();
        state.PauseTiming();
        Report(state, reader);
        // The clock runs again before the reader leaves its scope, so freeing its entries is part
        // of the measured time.
        state.ResumeTiming();
    }
}

template <typename TReader> void ReaderDecodingOnly(benchmark::State& state, const std::string& image) {
    EnsureImages();
    const bh::TBytes bytes = LoadImage(kFolder + "/" + image);
    for (auto _ : state) {
        TReader reader(std::make_shared<TMemorySource>(bytes));
        reader.Process();
        state.PauseTiming();
        Report(state, reader);
        state.ResumeTiming();
    }
}

// Mounts with `mount` (given the image and the folder), walks, unmounts with `unmount`.
void MountAndWalk(benchmark::State& state, const std::string& image, const std::string& mount,
                  const std::string& unmount) {
    EnsureImages();
    std::filesystem::create_directories(kMount);
    const std::string path = kFolder + "/" + image;
    double entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // IMG and MNT become shell variables that the captured mount and unmount commands refer
        // to.
        Run("IMG='" + path + "' MNT='" + kMount + "'; " + mount);
        state.ResumeTiming();
        uint64_t count = 0, bytes = 0;
        // Neither the iterator nor symlink_status follows links, so a link counts once as itself
        // and the walk stays inside the mounted volume.
        for (auto it = std::filesystem::recursive_directory_iterator(kMount);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            const auto status = it->symlink_status();
            if (std::filesystem::is_regular_file(status))
                bytes += it->file_size();
            ++count;
        }
        // Marks the sum as used, so that the compiler keeps it.
        benchmark::DoNotOptimize(bytes);
        entries = static_cast<double>(count);
        state.PauseTiming();
        Run("IMG='" + path + "' MNT='" + kMount + "'; " + unmount);
        state.ResumeTiming();
    }
    state.counters["entries"] = entries;
    state.counters["entries_per_s"] =
        benchmark::Counter(entries, benchmark::Counter::kIsIterationInvariantRate);
}

void Fat32Reader(benchmark::State& state, const std::string& image) {
    ReaderOnImage<bh::TFat32Reader>(state, image);
}
void Fat32Decoding(benchmark::State& state, const std::string& image) {
    ReaderDecodingOnly<bh::TFat32Reader>(state, image);
}
void ExFatReader(benchmark::State& state, const std::string& image) {
    ReaderOnImage<bh::TExFatReader>(state, image);
}
void ExFatDecoding(benchmark::State& state, const std::string& image) {
    ReaderDecodingOnly<bh::TExFatReader>(state, image);
}

BENCHMARK_CAPTURE(Fat32Reader, image, std::string("fat32-100k.img"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Fat32Decoding, memory, std::string("fat32-100k.img"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The FUSE file system works in a process of its own, which this process's CPU time would miss;
// real time covers it.
BENCHMARK_CAPTURE(MountAndWalk, fusefat, std::string("fat32-100k.img"),
                  std::string("fusefat -o ro \"$IMG\" \"$MNT\""), std::string("umount \"$MNT\""))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(ExFatReader, image, std::string("exfat-100k.img"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ExFatDecoding, memory, std::string("exfat-100k.img"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The image is attached to a read-only loop device first. The unmount command finds that device
// again by the image and detaches it, cutting the name at the first colon.
BENCHMARK_CAPTURE(MountAndWalk, exfat_fuse, std::string("exfat-100k.img"),
                  std::string("mount.exfat-fuse -o ro \"$(losetup -f --show -r \"$IMG\")\" \"$MNT\""),
                  std::string("umount \"$MNT\" && losetup -d \"$(losetup -j \"$IMG\" | cut -d: -f1)\""))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
