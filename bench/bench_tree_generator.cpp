// brenhavel-bench-tree: writes a deterministic tree for the scan benchmarks.
// From one seed it makes the same folders (of mixed depth, some large), files
// (mostly empty, some small, a few sparse), hard links, symbolic links to
// folders (one of them back to the top) and names with blanks and UTF-8, and
// prints the totals a scan of it must find. With --long-names the names are
// the longer ones users keep (about 28 bytes on average): camera pictures,
// reports, downloads.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// splitmix64: the same numbers from the same seed on every platform.
class TRandom {
public:
    explicit TRandom(uint64_t seed) : fState(seed) {}
    uint64_t Next() {
        uint64_t z = (fState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t Below(uint64_t n) { return Next() % n; }
    bool Percent(unsigned p) { return Below(100) < p; }

private:
    uint64_t fState;
};

struct TOptions {
    uint64_t Seed = 1;
    uint64_t Files = 1'000'000;
    uint64_t Folders = 0; // 0: one folder for every 20 files
    bool LongNames = false;
    std::string Target;
};

constexpr int kMaxDepth = 24;

const char* const kFolderNames[] = {"folder %llu", "Ordner_%llu", "données %llu",      "目录%llu",
                                    "src%llu",     ".hidden%llu", "node_modules %llu", "Проект-%llu"};
const char* const kFileNames[] = {"file %llu.txt", "Bild_%llu.jpg", "résumé %llu.pdf", "データ%llu.bin",
                                  ".config%llu",   "lib%llu.so",    "notes %llu.md",   "κείμενο %llu.log"};

const char* const kLongFolderNames[] = {"Project Documents %llu",
                                        "2024-06 Holiday Photos %llu",
                                        "src_components_%llu",
                                        ".cache_thumbnails_%llu",
                                        "Музыка %llu",
                                        "Downloads archive %llu",
                                        "node_modules_@types %llu",
                                        "Backups 2023-%llu"};
const char* const kLongFileNames[] = {"IMG_%08llu_183015_HDR.jpg",  "Quarterly report %llu final.docx",
                                      "invoice-2024-%llu-paid.pdf", "Screenshot %llu at 18.30.15.png",
                                      "node_module_index_%llu.js",  "backup_%llu.tar.gz",
                                      "Meeting notes %llu.md",      "Фотография_%llu.jpg"};

std::string Format(const char* pattern, uint64_t n) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, pattern, static_cast<unsigned long long>(n));
    return buffer;
}

bool ParseOptions(int argc, char** argv, TOptions& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](uint64_t& out) {
            if (i + 1 >= argc)
                return false;
            out = std::strtoull(argv[++i], nullptr, 10);
            return true;
        };
        if (arg == "--seed") {
            if (!value(options.Seed))
                return false;
        } else if (arg == "--files") {
            if (!value(options.Files) || options.Files == 0)
                return false;
        } else if (arg == "--folders") {
            if (!value(options.Folders))
                return false;
        } else if (arg == "--long-names") {
            options.LongNames = true;
        } else if (!arg.empty() && arg[0] != '-' && options.Target.empty()) {
            options.Target = arg;
        } else {
            return false;
        }
    }
    if (options.Folders == 0)
        options.Folders = std::max<uint64_t>(1, options.Files / 20);
    return !options.Target.empty();
}

void WriteBytes(const fs::path& path, uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    std::string bytes(size, 'b');
    out.write(bytes.data(), static_cast<std::streamsize>(size));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(
            stderr,
            "usage: brenhavel-bench-tree [--seed N] [--files N] [--folders N] [--long-names] TARGET\n");
        return 2;
    }
    std::error_code ec;
    if (fs::exists(options.Target, ec) && !fs::is_empty(options.Target, ec)) {
        std::fprintf(stderr, "brenhavel-bench-tree: %s exists and is not empty\n", options.Target.c_str());
        return 2;
    }
    try {
        TRandom random(options.Seed);
        const fs::path root = fs::absolute(options.Target);
        fs::create_directories(root);

        // Folders: most hang below one of the last few made (deep chains),
        // the others anywhere (wide levels).
        std::vector<fs::path> folders{root};
        std::vector<int> depths{0};
        folders.reserve(options.Folders);
        for (uint64_t i = 1; i < options.Folders; ++i) {
            uint64_t parent;
            do {
                parent = random.Percent(60) && i > 8 ? i - 1 - random.Below(8) : random.Below(i);
            } while (depths[parent] >= kMaxDepth);
            const char* pattern = options.LongNames
                                      ? kLongFolderNames[random.Below(std::size(kLongFolderNames))]
                                      : kFolderNames[random.Below(std::size(kFolderNames))];
            folders.push_back(folders[parent] / Format(pattern, i));
            depths.push_back(depths[parent] + 1);
            fs::create_directory(folders.back());
        }

        // Files: a third go to a few large folders, the rest anywhere.
        uint64_t hotFolders = std::max<uint64_t>(1, options.Folders / 100);
        uint64_t names = 0, size = 0, hardLinks = 0, sparse = 0, symlinks = 0;
        for (uint64_t i = 0; i < options.Files; ++i) {
            uint64_t folder = random.Percent(33) ? random.Below(hotFolders) * 97 % options.Folders
                                                 : random.Below(options.Folders);
            const char* pattern = options.LongNames ? kLongFileNames[random.Below(std::size(kLongFileNames))]
                                                    : kFileNames[random.Below(std::size(kFileNames))];
            fs::path file = folders[folder] / Format(pattern, i);
            uint64_t roll = random.Below(1000);
            uint64_t fileSize = 0;
            if (roll < 10) {
                fileSize = (1 + random.Below(1024)) << 20; // 1 MiB to 1 GiB of holes
                WriteBytes(file, 0);
                fs::resize_file(file, fileSize);
                ++sparse;
            } else {
                fileSize = roll < 150 ? 1 + random.Below(3000) : 0;
                WriteBytes(file, fileSize);
            }
            ++names;
            size += fileSize;
            if (random.Percent(1)) {
                const char* link =
                    options.LongNames ? "Linked copy of %llu from camera.jpg" : "link %llu to file";
                fs::create_hard_link(file, folders[random.Below(options.Folders)] / Format(link, i));
                ++names;
                ++hardLinks;
                size += fileSize;
            }
        }

        // Symbolic links to folders; the first leads back to the top.
        uint64_t linkCount = std::max<uint64_t>(1, options.Folders / 200);
        for (uint64_t i = 0; i < linkCount; ++i) {
            const fs::path& target = i == 0 ? root : folders[random.Below(options.Folders)];
            fs::path link = folders[random.Below(options.Folders)] / Format("shortcut %llu", i);
            // Relative, so that the same seed gives the same tree wherever it is written.
            fs::path relative = target.lexically_relative(link.parent_path());
            fs::create_directory_symlink(relative, link);
            size += relative.string().size(); // a link's size is its target's length
            ++names;
            ++symlinks;
        }

        std::printf("root=%s seed=%llu\n", root.c_str(), static_cast<unsigned long long>(options.Seed));
        std::printf("expected folders=%llu files=%llu size=%llu\n",
                    static_cast<unsigned long long>(options.Folders - 1),
                    static_cast<unsigned long long>(names), static_cast<unsigned long long>(size));
        std::printf("hardlinks=%llu symlinks=%llu sparse=%llu\n", static_cast<unsigned long long>(hardLinks),
                    static_cast<unsigned long long>(symlinks), static_cast<unsigned long long>(sparse));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brenhavel-bench-tree: %s\n", e.what());
        return 1;
    }
    return 0;
}
