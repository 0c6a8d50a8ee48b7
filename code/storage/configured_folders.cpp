/*
 * Turns paths named in other programs' settings into folders and files of a storage row. Values
 * are normalised first, then compared with the user's protected folders or looked up in the scan
 * tree. Single values go through a direct folder lookup; lists go through FilterConfiguredPaths
 * and then AddConfiguredFolders, which does not test for protected folders itself and so relies on
 * that order. What is found is added to the builder, after a note in its detail when it lies in a
 * Downloads folder.
 */
#include "storage/configured_folders.h"

#include "scan/indexed_folder.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "storage/analysis_paths.h"
#include "storage/configured_path.h"
#include "storage/path_keys.h"

#include <set>

namespace bh {

namespace {

// Also serves as the marker by which NoteDownloadsOverlap sees that the note is already there, so
// the text must not vary between calls.
constexpr char kDownloadsNote[] = "also included in the Downloads row";

// An empty result means that the value names no usable folder. NormalizeConfiguredPath can raise
// on a NUL character, and that exception passes through to the callers here.
std::string Normalize(const TConsumerUser& user, const std::string& value, const std::string& baseFolder) {
    return std::string(
        TrimTrailingSeparators(NormalizeConfiguredPath(value, baseFolder, user.Home, user.Settings)));
}

// The folder that holds a tree path; the path itself for "/".
std::string_view ParentPath(std::string_view path) {
    // "/a/b" gives "/a", "/a" gives "/", and "/" gives itself, so a loop over parents must stop at
    // "/" on its own. The result is a view into the argument.
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

} // namespace

void NoteDownloadsOverlap(const TConsumerAnalysis& analysis, TConsumerStorageBuilder& builder,
                          const std::string& path) {
    TConsumerStorageInfo& info = builder.Info();
    if (info.Detail.find(kDownloadsNote) != std::string::npos)
        return;
    for (const std::string& downloads : analysis.GetDownloadsFolders())
        if (IsPathWithin(path, downloads, analysis.GetRule())) {
            info.Detail += std::string("; ") + kDownloadsNote;
            return;
        }
}

bool IsProtectedFolderPath(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                           const std::string& path) {
    if (TrimTrailingSeparators(path).empty())
        return false;
    // The protected folder is the inner path here. With "/home/u/Documents" protected, "/home/u"
    // is refused, while "/home/u/Documents/x" is allowed.
    for (const std::string& folder : user.ProtectedFolders)
        if (IsPathWithin(folder, path, analysis.GetRule()))
            return true;
    return false;
}

bool IsProtectedConfiguredFolder(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                                 const std::string& value, const std::string& baseFolder) {
    return IsProtectedFolderPath(analysis, user, Normalize(user, value, baseFolder));
}

void AddScannedFolderPath(const TConsumerAnalysis& analysis, TConsumerStorageBuilder& builder,
                          const std::string& path) {
    // A path the scan does not know adds nothing.
    if (TIndexedFolder* folder = analysis.FindFolder(path)) {
        NoteDownloadsOverlap(analysis, builder, folder->GetFullPath());
        builder.AddFolder(folder);
    }
}

void AddConfiguredFolder(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                         TConsumerStorageBuilder& builder, const std::string& value,
                         const std::string& baseFolder) {
    const std::string path = Normalize(user, value, baseFolder);
    if (!path.empty())
        AddScannedFolderPath(analysis, builder, path);
}

void AddConfiguredFolderIfAllowed(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                                  TConsumerStorageBuilder& builder, const std::string& value,
                                  const std::string& baseFolder) {
    // An empty value passes this test as not protected and is then dropped by AddConfiguredFolder.
    if (!IsProtectedConfiguredFolder(analysis, user, value, baseFolder))
        AddConfiguredFolder(analysis, user, builder, value, baseFolder);
}

std::vector<std::string> FilterConfiguredPaths(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                                               const TPathList& values, const std::string& baseFolder) {
    // Normalising serves the test alone and the raw values are kept, so AddConfiguredFolders needs
    // the same base folder to reach the same paths. Two spellings of one folder may both remain;
    // they merge there.
    std::set<std::string, TPathLess> allowed(TPathLess{analysis.GetRule()});
    for (const std::string& value : values.Items()) {
        analysis.Check();
        if (!IsProtectedConfiguredFolder(analysis, user, value, baseFolder))
            allowed.insert(value);
    }
    analysis.Check();
    return {allowed.begin(), allowed.end()};
}

void AddConfiguredFolders(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                          TConsumerStorageBuilder& builder, const std::vector<std::string>& values,
                          const std::string& baseFolder) {
    const TNameComparison rule = analysis.GetRule();
    // In tree order a path is followed directly by the paths below it.
    std::set<std::string, TPathTreeOrder> targets(TPathTreeOrder{rule});
    for (const std::string& value : values) {
        analysis.Check();
        std::string path = Normalize(user, value, baseFolder);
        if (!path.empty() && analysis.IsOnScannedDrive(path))
            targets.insert(std::move(path));
    }
    std::set<std::string, TPathTreeOrder> outermost(TPathTreeOrder{rule});
    const std::string* last = nullptr;
    // Comparing with the last outermost path is enough because of the tree order: "/a", "/a/b",
    // "/c" leaves "/a" and "/c". The pointer stays valid since inserting into a std::set does not
    // move its elements.
    for (const std::string& target : targets)
        if (!last || !IsPathWithin(target, *last, rule))
            last = &*outermost.insert(target).first;
    if (outermost.empty())
        return;
    // Holds views into the strings of `outermost`, which must therefore stay unchanged from here
    // on.
    std::set<std::string_view, TPathLess> ancestors(TPathLess{rule});
    for (const std::string& target : outermost)
        for (std::string_view parent = ParentPath(target); !parent.empty(); parent = ParentPath(parent)) {
            // A known ancestor had its own parents recorded before, so the climb can stop: after
            // "/a/b/c", the path "/a/b/d" ends at "/a/b". The insertion comes first in the
            // condition so that "/" is recorded too.
            if (!ancestors.insert(parent).second || parent == "/")
                break;
        }

    TIndexedTreeTraversal traversal(analysis.GetScan(), {itekEnterFolder}, itcaDirect);
    TIndexedTreeEvent event;
    while (traversal.MoveNext(event)) {
        analysis.Check();
        TIndexedFolder* folder = event.Folder;
        const std::string path = folder->GetFullPath();
        // Tested before the ancestors: the folder is added as a whole, and skipping its children
        // keeps them from being counted again.
        if (outermost.contains(path)) {
            NoteDownloadsOverlap(analysis, builder, path);
            builder.AddFolder(folder);
            traversal.SkipChildren();
            continue;
        }
        // Neither a target nor above one, so nothing in this subtree can match.
        if (!ancestors.contains(std::string_view(path))) {
            traversal.SkipChildren();
            continue;
        }
        // The folder lies above a target, and that target may be a single file directly in it.
        for (TIndexedFile* file : folder->GetFiles()) {
            analysis.Check();
            const std::string filePath = file->GetFullPath();
            if (outermost.contains(filePath)) {
                NoteDownloadsOverlap(analysis, builder, filePath);
                builder.AddFile(file);
            }
        }
    }
}

} // namespace bh
