// brenhavel-folder-tree-bench: the folder tree's model on a scan of
// 1,000,000 files built in memory through the batched insertion: 900 folders
// of 1,000 files, one folder of 100,000 files, and one folder of 100,000
// files beside a subfolder (whose files go under one loose-files node).
//
// Measured, best and median of 7 runs, the model alone (no view), then in a
// view (the layout of the rows and one paint included):
//   expanding the 100,000-file folder: record, snapshot, 100,000 child nodes,
//     the sort by "Allocated Size" that follows every expansion;
//   expanding the folder beside a subfolder (its snapshot clones the 100,000
//     files into the loose-files node), then that node: the same as above;
//   re-sorting those 100,000 nodes by each other column.

#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "platform/find_data.h"
#include "scan/indexed_root_folder.h"
#include "ui/widgets/qt_ui_thread.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;

constexpr int kSmallFolders = 900;
constexpr int kFilesPerSmallFolder = 1000;
constexpr int kBigFolderFiles = 100'000;
constexpr int kRuns = 7;

// FillFolder picks by seed % 8, so the list must keep eight entries; seed 1 gives ".txt", seed 7
// no extension.
const char* const kExtensions[] = {".jpg", ".txt", ".pdf", ".mp3", ".log", ".cpp", ".zip", ""};

// Everything is computed from the seed, so each run of the program measures the same tree.
TFindData Data(const std::string& name, bool folder, uint64_t seed) {
    TFindData data;
    data.cFileName = name;
    data.dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // Spreads the sizes over 0 to 4,999,999 bytes out of seed order: seed 1 gives 4,435,761, seed
    // 2 gives 3,871,522. Folders get 0.
    const int64_t size = folder ? 0 : static_cast<int64_t>((seed * 2654435761u) % 5'000'000);
    data.SetFileSize(size);
    // Rounds up to whole blocks of 4,096 bytes: 4,435,761 becomes 4,435,968, and 0 stays 0.
    data.AllocationSize = (size + 4095) / 4096 * 4096;
    // The seeds used here stay far below the point where the remainder wraps, so each file gets
    // its own time, rising with the seed.
    const uint64_t time = 132'000'000'000'000'000ull + (seed * 7919) % 100'000'000'000ull;
    data.ftCreationTime = data.ftLastWriteTime = data.ftLastAccessTime = FileTimeFromTicks(time);
    return data;
}

// Files of one folder through the batched insertion, under the folder's lock.
void FillFolder(TIndexedFolder* folder, int count, uint64_t& seed) {
    folder->Protect();
    // Collects the sums of the whole batch, so the totals are passed on once after the loop and
    // not once per file.
    TPendingFolderSums pending;
    char name[64];
    // The seed is the caller's and keeps counting from folder to folder, so no two folders get the
    // same run of files.
    for (int i = 0; i < count; ++i, ++seed) {
        // 48271 shares no factor with 10,000,000, so seeds less than 10,000,000 apart never give
        // the same number, and the names do not arrive sorted. Seed 1 gives "file 0048271
        // data.txt".
        std::snprintf(name, sizeof name, "file %07d data%s", static_cast<int>((seed * 48271) % 10'000'000),
                      kExtensions[seed % 8]);
        TFindData data = Data(name, false, seed);
        folder->AddChildBatched(data, pending, {.AuthoritativeAllocatedSize = data.AllocationSize});
    }
    folder->Unprotect();
    // Runs after the lock is released and before the folder is marked initialized, so the mark is
    // set on a folder whose totals are complete.
    PropagatePendingTotals(folder, pending);
    folder->SetIsInitialized(true);
}

std::unique_ptr<TIndexedRootFolder> MakeScan() {
    auto root = std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = "/bench", .SerialNumber = 1});
    uint64_t seed = 1;
    char name[32];
    for (int f = 0; f < kSmallFolders; ++f) {
        std::snprintf(name, sizeof name, "folder %03d", f);
        FillFolder(root->AddChild(Data(name, true, 0), -1)->AsFolder(), kFilesPerSmallFolder, seed);
    }
    FillFolder(root->AddChild(Data("big", true, 0), -1)->AsFolder(), kBigFolderFiles, seed);
    TIndexedFolder* mixed = root->AddChild(Data("mixed", true, 0), -1)->AsFolder();
    // This empty subfolder is what makes the files of "mixed" go under a loose-files node; without
    // it main would not find that node.
    mixed->AddChild(Data("sub", true, 0), -1)->AsFolder()->SetIsInitialized(true);
    FillFolder(mixed, kBigFolderFiles, seed);
    // No disk is read for this tree, so the root and the folders in it are marked initialized by
    // hand.
    root->SetIsInitialized(true);
    return root;
}

// Looks at the direct children only, so the parent has to be expanded first; returns null when no
// name matches.
TTreeNode* ChildNamed(TTreeNode* node, const std::string& name) {
    for (const auto& child : node->Children)
        if (child->Entry->GetName() == name)
            return child.get();
    return nullptr;
}

struct TTimes {
    std::vector<double> Ms;
    void Add(double ms) { Ms.push_back(ms); }
    void Print(const char* what) {
        // Sorts the values in place and needs at least one. With 7 runs the median is index 3, the
        // fourth smallest.
        std::sort(Ms.begin(), Ms.end());
        std::printf("  %-46s best %7.1f ms, median %7.1f ms\n", what, Ms.front(), Ms[Ms.size() / 2]);
    }
};

double Time(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    // Qt reads this variable while QApplication is constructed, so it has to be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TUiThreadInstallation uiThread(TQtUiThread::Create());

    const auto buildStart = Clock::now();
    std::unique_ptr<TIndexedRootFolder> scan = MakeScan();
    std::printf("Scan tree: %lld files, %lld folders, built in %.0f ms\n",
                static_cast<long long>(scan->GetTotalFileNumber()),
                static_cast<long long>(scan->GetTotalFolderNumber()),
                std::chrono::duration<double, std::milli>(Clock::now() - buildStart).count());

    TTimes expandFiles, expandMixed, expandLoose;
    std::vector<std::pair<int32_t, TTimes>> resorts;
    // The sort by allocated size is left out because the timed expansions already include it.
    for (int32_t column = 0; column < kFolderTreeColumnCount; ++column)
        if (column != ftcAllocatedSize && column != ftcSizeChange)
            resorts.push_back({column, {}});
    for (int run = 0; run < kRuns; ++run) {
        // A new model per run, since a folder expanded once already has its nodes. It also brings
        // back the default sort after the column loop below; the scan is shared by all runs.
        TFolderTreeModel model;
        model.SetRootEntry(scan.get());
        // Done outside the timing: the root's child nodes must exist before "big" and "mixed" can
        // be found.
        model.PrepareExpansion(model.GetRootNode());
        model.SortChildren(model.GetRootNode());
        TTreeNode* big = ChildNamed(model.GetRootNode(), "big");
        expandFiles.Add(Time([&] {
            // The nodes have to be built before they can be sorted, so the order of the two calls
            // matters.
            model.PrepareExpansion(big);
            model.SortChildren(big);
        }));
        TTreeNode* mixed = ChildNamed(model.GetRootNode(), "mixed");
        expandMixed.Add(Time([&] {
            model.PrepareExpansion(mixed);
            model.SortChildren(mixed);
        }));
        // This node exists only after "mixed" was expanded. Its name holds the file count, so a
        // change of kBigFolderFiles needs the same change here.
        TTreeNode* loose = ChildNamed(mixed, "(100000 files)");
        expandLoose.Add(Time([&] {
            model.PrepareExpansion(loose);
            model.SortChildren(loose);
        }));
        for (auto& [column, times] : resorts) {
            // Set outside the timing. Each sort starts from the order the previous column left, so
            // the sequence of columns is part of what is measured.
            model.SetSort(column, DefaultSortDirection(column));
            times.Add(Time([&] { model.SortChildren(big); }));
        }
        if (big->Children.size() != kBigFolderFiles || loose->Children.size() != kBigFolderFiles) {
            std::fprintf(stderr, "wrong child counts\n");
            return 1;
        }
    }
    std::printf("Folder of %d files, model alone:\n", kBigFolderFiles);
    expandFiles.Print("expand (nodes + sort by Allocated Size)");
    expandMixed.Print("expand a folder beside it (100,000 clones)");
    expandLoose.Print("expand that folder's loose-files node");
    for (auto& [column, times] : resorts) {
        std::string what = std::string("re-sort by ") + GetFolderTreeColumn(column).Caption;
        times.Print(what.c_str());
    }

    // The same in the window's view: the layout of the new rows and one paint.
    TTimes viewExpand, viewResort;
    for (int run = 0; run < kRuns; ++run) {
        TFolderTreeModel model;
        // Declared after the model it points to, so it is destroyed first.
        TFolderTreeView view(&model);
        view.resize(1000, 700);
        view.show();
        model.SetRootEntry(scan.get());
        view.SetNodeExpanded(model.GetRootNode(), true);
        model.PrepareExpansion(model.GetRootNode());
        // Lays out the root's rows before the clock starts, so the timing below covers the big
        // folder's expansion.
        view.doItemsLayout();
        TTreeNode* big = ChildNamed(model.GetRootNode(), "big");
        viewExpand.Add(Time([&] {
            view.SetNodeExpanded(big, true);
            model.PrepareExpansion(big);
            model.SortChildren(big);
            // Lays out the rows at once, and grab() paints into a pixmap before it returns, so
            // both costs fall inside the timing without an event loop.
            view.doItemsLayout();
            view.grab();
        }));
        // Only the choice of column stays outside the timing; the sort, the layout and the paint
        // are inside.
        model.SetSort(ftcName, sdAscending);
        viewResort.Add(Time([&] {
            model.SortChildren(nullptr);
            view.doItemsLayout();
            view.grab();
        }));
    }
    std::printf("The same in a view, with its layout and one paint:\n");
    viewExpand.Print("expand");
    viewResort.Print("re-sort by Name");
    return 0;
}
