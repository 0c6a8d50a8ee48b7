/*
 * Builds a whole scan tree through the calls a real scan would use, but from invented find data,
 * so nothing is read from a disk. One seed counts on through the files of the entire tree, and
 * their names, times and default sizes are computed from it, which makes every run give the same
 * tree. Folders are filled from the inside out: a folder's file sums are passed up before it is
 * marked initialized, then its top folder, and the root last.
 */
#include "memory_tree.h"

#include "platform/find_data.h"

#include <cstdio>

namespace bh::bench {

namespace {

const char* const kExtensions[] = {".jpg", ".JPG", ".txt",    ".pdf", ".mp3", ".log",
                                   ".cpp", ".zip", ".tar.gz", ".png", ".so",  ""};

TFindData Data(const char* name, bool folder, uint64_t seed, int64_t size) {
    TFindData data;
    data.cFileName = name;
    data.dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    data.SetFileSize(size);
    // Rounds up to whole 4096-byte blocks: 0 stays 0, 1 becomes 4096 and 4097 becomes 8192.
    data.AllocationSize = (size + 4095) / 4096 * 4096;
    const uint64_t base = 132'000'000'000'000'000ull;
    data.ftCreationTime = FileTimeFromTicks(base + (seed * 7919) % 100'000'000'000'000ull);
    data.ftLastWriteTime = FileTimeFromTicks(base + (seed * 104729) % 100'000'000'000'000ull);
    data.ftLastAccessTime = data.ftLastWriteTime;
    return data;
}

} // namespace

std::unique_ptr<TIndexedRootFolder> MakeMemoryScan(const TMemoryTreeShape& shape) {
    auto root =
        std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = shape.RootPath, .SerialNumber = 1});
    uint64_t seed = 1;
    char name[64];
    for (int t = 0; t < shape.TopFolders; ++t) {
        std::snprintf(name, sizeof name, "top_folder_%03d", t);
        TIndexedFolder* top = root->AddChild(Data(name, true, 0, 0), -1)->AsFolder();
        for (int f = 0; f < shape.FoldersPerTop; ++f) {
            std::snprintf(name, sizeof name, "folder_%05d_x", f);
            TIndexedFolder* folder = top->AddChild(Data(name, true, 0, 0), -1)->AsFolder();
            folder->Protect();
            TPendingFolderSums pending;
            for (int i = 0; i < shape.FilesPerFolder; ++i, ++seed) {
                // The factor shares no divisor with 10,000,000, so names repeat only after ten
                // million seeds and never within this default tree. Seed 1 gives "file 0048271
                // data.JPG".
                std::snprintf(name, sizeof name, "file %07d data%s",
                              static_cast<int>((seed * 48271) % 10'000'000), kExtensions[seed % 12]);
                const int64_t size = shape.FileSize ? shape.FileSize(seed, t, f)
                                                    : static_cast<int64_t>((seed * 2654435761u) % 50'000'000);
                TFindData data = Data(name, false, seed, size);
                folder->AddChildBatched(data, pending, {.AuthoritativeAllocatedSize = data.AllocationSize});
            }
            folder->Unprotect();
            PropagatePendingTotals(folder, pending);
            folder->SetIsInitialized(true);
        }
        top->SetIsInitialized(true);
    }
    root->SetIsInitialized(true);
    return root;
}

} // namespace bh::bench
