/*
 * Walks the indexed scan tree once and books Lightroom, DaVinci, Outlook and VMware data together
 * with Git worktrees, repositories and build output. Enter classifies a folder before its children
 * are seen and pushes a frame whose Next fields the children inherit. Leave pops that frame after
 * the children, when their activity and claimed amounts are known, and decides whether the folder
 * is claimed. Each claim hands its totals and path to the nearest enclosing candidate, which
 * subtracts them so that nothing is counted twice. The project output lists must be filled before
 * the walk, since Enter looks paths up in them.
 */
#include "storage/development_traversal.h"

#include "platform/file_attributes.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "scan/path_compare.h"
#include "scan/scan_trash_folders.h"
#include "storage/analysis_paths.h"
#include "storage/development_context.h"
#include "storage/git_repository_probe.h"
#include "storage/git_tree_probes.h"
#include "storage/path_keys.h"
#include "storage/project_output_claims.h"

#include <fmt/format.h>
#include <unordered_map>

namespace bh {

namespace {

// 1 GiB in bytes (1024 * 1024 * 1024). The allocated size is compared with >=, so a file of
// exactly this size still counts.
constexpr int64_t kOutlookDataThreshold = 1073741824;

// The walk's artifact kinds: 0 none, 1 to 12 a row's, 13 claimed by two tests at once.
enum : int32_t {
    kArtifactNone = 0,
    kArtifactCodex = 1,
    kArtifactClaude = 2,
    kArtifactCargo = 3,
    kArtifactVisualStudio = 4,
    kArtifactDelphi = 5,
    kArtifactNode = 6,
    kArtifactPython = 7,
    kArtifactJava = 8,
    kArtifactCMake = 9,
    kArtifactUnity = 10,
    kArtifactUnreal = 11,
    kArtifactGodot = 12,
    kArtifactConflict = 13,
};

// Indexed by artifact kind minus one, so the order must follow the enum: kArtifactCargo (3) reads
// entry 2. kArtifactNone and kArtifactConflict have no entry, and Leave checks the range before it
// indexes.
const TConsumerStorageKind kArtifactRows[] = {
    cskCodexTempArtifacts,   cskClaudeTempArtifacts, cskCargoBuildArtifacts,  cskVisualStudioBuildArtifacts,
    cskDelphiBuildArtifacts, cskNodeBuildArtifacts,  cskPythonBuildArtifacts, cskJavaBuildArtifacts,
    cskCMakeBuildArtifacts,  cskUnityBuildArtifacts, cskUnrealBuildArtifacts, cskGodotBuildArtifacts};

// The length test comes first because the unsigned subtraction would wrap for a name shorter than
// the suffix.
bool EndsWithAscii(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() && SameTextAscii(name.substr(name.size() - suffix.size()), suffix);
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (SameTextAscii(name, n))
            return true;
    return false;
}

// Compares the part at each start position, ignoring ASCII case: "my-Codex-run" contains "codex"
// at index 3.
bool ContainsAscii(std::string_view text, std::string_view part) {
    if (part.size() > text.size())
        return false;
    for (size_t i = 0; i + part.size() <= text.size(); ++i)
        if (SameTextAscii(text.substr(i, part.size()), part))
            return true;
    return false;
}

bool IsTempName(std::string_view name) {
    // Linux trees keep their temporary files in "tmp" folders.
    return SameTextAscii(name, "temp") || SameTextAscii(name, "tmp");
}

// One open folder on the walk's stack. The Next fields are what its children inherit; IsTemp is
// inherited as well, and the rest describes the folder itself.
struct TFrame {
    const TIndexedFolder* Folder = nullptr;
    std::string Path;
    // The nearest enclosing worktree, repository or artifact folder, empty when there is none. The
    // folder's own path goes into NextOwnerRootPath instead, so a claim never lists itself as an
    // exclusion.
    std::string OwnerRootPath;
    // The newest write time in ticks: the folder's own at first, raised by its files in Enter and
    // by each child folder in Leave.
    int64_t FolderActivity = 0;
    // What claimed folders below have taken out of this folder's totals; complete only once the
    // last child has left.
    int64_t DescendantClaimedAmount = 0;
    int64_t DescendantClaimedItemCount = 0;
    // Position on the path temp/claude/x/y: 0 below the temp folder, 1 below "claude", 2 and 3 one
    // and two levels deeper, -1 off that path.
    int32_t NextClaudeDepth = -1;
    std::string NextOwnerRootPath;
    int32_t ArtifactKind = kArtifactNone;
    bool IsTemp = false;
    bool IsWorktree = false;
    bool IsRepository = false;
    bool NextInsideArtifact = false;
    bool NextInsideGitRepository = false;
    bool NextDetectDevelopment = true;
    // Makes Run skip the children and Leave claim nothing for the folder itself; a Trash folder's
    // totals are still passed up.
    bool SkipPostProcessing = false;
    bool IsTrash = false;
};

class TSpecialFolderWalk {
public:
    // fClaimed hashes and compares with fRule, so fRule has to stay declared before it: members
    // are initialized in declaration order.
    TSpecialFolderWalk(TDevelopmentContext& context, const TProjectOutputLists& outputs,
                       const TDevelopmentBuilders& builders, const TSpecialFolderBuilders& special,
                       TVirtualMachineFindings& findings)
        : fContext(context), fRule(context.GetRule()), fOutputs(outputs), fBuilders(builders),
          fSpecial(special), fFindings(findings), fTrash(context.GetScan()),
          fClaimed(0, TPathHash{fRule}, TPathEqual{fRule}) {}

    // False when the check asked to stop.
    bool Run(TIndexedRootFolder* root) {
        TIndexedTreeTraversal traversal(root, {itekEnterFolder, itekLeaveFolder}, itcaDirect);
        TIndexedTreeEvent event;
        while (traversal.MoveNext(event)) {
            if (Stopped())
                return false;
            if (event.Kind == itekEnterFolder) {
                if (!Enter(event.Folder, event.Folder == root))
                    return false;
                // Skipping the children leaves the frame on the stack. Leave still has to pop it,
                // and for a Trash folder it passes the totals to the parent.
                if (fStack.back().SkipPostProcessing)
                    traversal.SkipChildren();
            } else if (event.Kind == itekLeaveFolder) {
                Leave();
            }
        }
        // A claim made in the last Leave may have seen the stop request with no further event to
        // notice it, so the flag decides the result.
        return !fStopped;
    }

private:
    using TClaimedPaths = std::unordered_map<std::string, TSortedPathSet, TPathHash, TPathEqual>;

    // Asks the check; once it said stop, the walk is over, whatever it answers later.
    bool Stopped() {
        fStopped = fStopped || fContext.IsCancelled();
        return fStopped;
    }

    bool Listed(const TSortedPathSet& list, const std::string& path) const {
        return !list.Empty() && list.Contains(path);
    }

    // An empty owner means that no enclosing folder could claim the path, so there is nothing to
    // exclude it from.
    void AddClaimedPath(const std::string& ownerRootPath, const std::string& path) {
        if (ownerRootPath.empty() || path.empty())
            return;
        fClaimed.try_emplace(ownerRootPath, TSortedPathSet(fRule)).first->second.Add(path);
    }

    // False when the walk must end (cancellation).
    bool Enter(const TIndexedFolder* folder, bool isRoot) {
        // Points into fStack, so it must not be used after a push_back, which may move the frames.
        // Everything taken from the parent is read before the push.
        const TFrame* parent = fStack.empty() ? nullptr : &fStack.back();
        const bool inheritedTemp = parent && parent->IsTemp;
        const int32_t inheritedClaudeDepth = parent ? parent->NextClaudeDepth : -1;
        const bool insideArtifact = parent && parent->NextInsideArtifact;
        const bool insideRepository = parent && parent->NextInsideGitRepository;
        const bool detect = !parent || parent->NextDetectDevelopment;

        if (!isRoot) {
            const std::string_view ownName = folder->GetName();
            // The first test needs the space before "Previews", as in "Catalog Previews.lrdata";
            // the second accepts the bare name. The walk goes on into the matched folder.
            if (EndsWithAscii(ownName, " Previews.lrdata") || SameTextAscii(ownName, "Previews.lrdata")) {
                if (fSpecial.LightroomPreviews)
                    fSpecial.LightroomPreviews->AddFolder(folder);
            } else if (SameTextAscii(ownName, "CacheClip")) {
                if (fSpecial.DaVinciCache)
                    fSpecial.DaVinciCache->AddFolder(folder);
            }
        }

        TFrame frame;
        frame.Folder = folder;
        // A folder's path is its parent's and its name, not cached in the tree:
        // the walk meets every folder once. The root's children start from the
        // root's own path, which may end in a separator.
        frame.Path = parent && parent->Folder->GetParent()
                         ? JoinEntryPath(parent->Path, folder->GetName())
                         : std::string(TrimTrailingSeparators(folder->ComposeFullPath()));
        frame.OwnerRootPath = parent ? parent->NextOwnerRootPath : std::string();
        frame.FolderActivity = static_cast<int64_t>(FileTimeTicks(folder->GetLastWriteTime()));
        // What the Trash holds is counted in its row alone: nothing in it is
        // looked at, and a claim around it leaves it out.
        if (fTrash.IsTrashFolder(folder)) {
            frame.IsTrash = frame.SkipPostProcessing = true;
            fStack.push_back(std::move(frame));
            return true;
        }
        const bool isReparsePoint = (folder->GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT) != 0;

        // Keeps the answer of the failed-folder check for this folder: 0 leaves its VMware files
        // out, 1 counts them. The check runs at most once, and not at all in a folder without such
        // files.
        int vmDecision = -1; // not decided yet
        int64_t vmBytes = 0, vmFiles = 0;
        int32_t vmxCount = 0;
        std::string vmxName;
        const TIndexedFile* gitFile = nullptr;
        // This loop runs for a reparse point too: its files still count for activity and Outlook
        // data, but its VMware files are passed over.
        for (const TIndexedFile* file : folder->GetFiles()) {
            if (Stopped())
                return false;
            frame.FolderActivity =
                std::max(frame.FolderActivity, static_cast<int64_t>(FileTimeTicks(file->GetLastWriteTime())));
            const std::string_view name = file->GetName();
            const int classes = ClassifySpecialFile(name);
            if (!isReparsePoint && (classes & kSpecialVMwareFile)) {
                if (vmDecision < 0)
                    vmDecision = fContext.IsFailedFolderPath(frame.Path) ? 0 : 1;
                if (vmDecision == 1) {
                    vmBytes += file->GetAllocatedSize();
                    ++vmFiles;
                    // The configuration bit is set only for names that end in ".vmx", so cutting
                    // four characters cannot underflow: "Win11.vmx" gives "Win11". The first name
                    // that is not empty is kept for the caption.
                    if (classes & kSpecialVMwareConfiguration) {
                        ++vmxCount;
                        if (vmxName.empty())
                            vmxName = std::string(name.substr(0, name.size() - 4));
                    } else if (classes & kSpecialVirtualDisk) {
                        // Every disk is noted here, even in a folder without a .vmx file. Whether
                        // it belongs to a machine can be told only when all machine folders are
                        // known.
                        fFindings.DiskFiles.push_back(file);
                    }
                }
            }
            if ((classes & kSpecialOutlookData) && file->GetAllocatedSize() >= kOutlookDataThreshold &&
                fSpecial.OutlookData)
                fSpecial.OutlookData->AddFile(file);
            // A linked worktree has a file named ".git" where a repository has a folder, so this
            // entry is the candidate for the worktree probe below.
            if (detect && SameTextAscii(name, ".git"))
                gitFile = file;
        }
        // Without a .vmx file the folder is no machine, and the bytes and files summed above are
        // dropped.
        if (vmxCount > 0) {
            fFindings.MachineFolders.push_back(frame.Path);
            fFindings.ConfigurationCount += vmxCount;
            if (TConsumerStorageBuilder* vmware = fSpecial.VMwareMachines) {
                vmware->AddPathAmount(frame.Path, vmBytes, vmFiles, 0, TPathOverlaps::CountEach);
                // One configuration gives its own name; several give the folder's, so three in
                // "Lab" become "Lab (3 .vmx files)".
                vmware->SetPathCaption(frame.Path,
                                       vmxCount == 1 ? vmxName
                                                     : fmt::format("{} ({} .vmx files)",
                                                                   LastPathComponent(frame.Path), vmxCount));
            }
        }
        // The content behind a reparse point is neither walked nor claimed. Its activity still
        // reaches the parent in Leave.
        if (isReparsePoint) {
            frame.SkipPostProcessing = true;
            fStack.push_back(std::move(frame));
            return true;
        }

        // The name may be a view into frame.Path, so it must not be read after the frame has been
        // moved onto the stack.
        const std::string_view name = LastPathComponent(frame.Path);
        frame.IsTemp = inheritedTemp || IsTempName(name);
        // In Temp/claude/a/b/scratchpad the children of these folders inherit 0, 1, 2 and 3, so
        // "scratchpad" is tested with 3. Another temp folder on the way starts again at 0, and any
        // other name off the path gives -1.
        if (IsTempName(name))
            frame.NextClaudeDepth = 0;
        else if (inheritedClaudeDepth == 0 && SameTextAscii(name, "claude"))
            frame.NextClaudeDepth = 1;
        else if (inheritedClaudeDepth == 1 || inheritedClaudeDepth == 2)
            frame.NextClaudeDepth = inheritedClaudeDepth + 1;
        else
            frame.NextClaudeDepth = -1;

        frame.IsWorktree = detect && gitFile && IsLinkedWorktreeFolder(folder, gitFile, fContext);
        // The child list is searched before the repository probe, which then runs just for folders
        // that hold a ".git" folder. A repository inside another is not claimed separately,
        // whereas a linked worktree inside one is.
        if (detect && !insideRepository && !frame.IsWorktree && FolderHasGitFolder(folder))
            frame.IsRepository = IsGitRepositoryFolder(frame.Path);

        // A worktree or repository takes precedence, so a folder gets at most one of the three
        // roles.
        if (detect && !frame.IsWorktree && !frame.IsRepository)
            frame.ArtifactKind =
                ArtifactKindOf(folder, frame.Path, name, inheritedTemp, inheritedClaudeDepth, insideArtifact);

        // Any candidate becomes the owner for what lies below it, although its claim is decided
        // only in Leave. If that claim fails, Leave moves the collected paths to the next owner
        // outside.
        frame.NextOwnerRootPath =
            frame.IsWorktree || frame.IsRepository || frame.ArtifactKind != kArtifactNone
                ? frame.Path
                : frame.OwnerRootPath;
        frame.NextInsideArtifact = insideArtifact || frame.ArtifactKind != kArtifactNone;
        frame.NextInsideGitRepository = insideRepository || frame.IsRepository;
        // A worktree is claimed with its whole content, so nothing below it may be detected and
        // claimed a second time.
        frame.NextDetectDevelopment = detect && !frame.IsWorktree;
        fStack.push_back(std::move(frame));
        return true;
    }

    static bool FolderHasGitFolder(const TIndexedFolder* folder) {
        for (const TIndexedFolder* child : folder->GetFolders())
            if (SameTextAscii(child->GetName(), ".git"))
                return true;
        return false;
    }

    // Runs all the marker and list tests and counts the hits, since two hits must be told from
    // one. The name tests for temporary folders apply only when none of them hit.
    int32_t ArtifactKindOf(const TIndexedFolder* folder, const std::string& path, std::string_view name,
                           bool inheritedTemp, int32_t inheritedClaudeDepth, bool insideArtifact) {
        int32_t found = kArtifactNone;
        int count = 0;
        auto test = [&](bool holds, int32_t kind) {
            if (holds) {
                found = kind;
                ++count;
            }
        };
        test(IsCargoTargetFolder(folder), kArtifactCargo);
        test(Listed(fOutputs.VisualStudio, path), kArtifactVisualStudio);
        test(Listed(fOutputs.Delphi, path), kArtifactDelphi);
        test(Listed(fOutputs.Node, path), kArtifactNode);
        test(Listed(fOutputs.Python, path), kArtifactPython);
        test(Listed(fOutputs.Java, path), kArtifactJava);
        test(Listed(fOutputs.CMake, path), kArtifactCMake);
        test(IsUnityGeneratedFolder(folder), kArtifactUnity);
        test(IsUnrealGeneratedFolder(folder), kArtifactUnreal);
        test(IsGodotGeneratedFolder(folder), kArtifactGodot);
        // Two kinds claim the same folder, so neither gets it. Leave still takes its size out of
        // the enclosing claims.
        if (count >= 2)
            return kArtifactConflict;
        if (count == 1) {
            TProjectOutputRegistry& registry = fContext.GetRegistry();
            const TIndexedFolder* parent = folder->GetParent();
            switch (found) {
            case kArtifactCargo:
                // An owner that already has a caption is kept. Otherwise a "target" folder in
                // D:\src\app is registered as "app - D:\src\app". IsCargoTargetFolder has already
                // required a parent.
                if (registry.GetOutputOwnerCaption(path).empty()) {
                    const std::string parentPath(TrimTrailingSeparators(parent->GetFullPath()));
                    const std::string key = std::string(LastPathComponent(parentPath)) + " - " + parentPath;
                    registry.RegisterOutputOwner(path, key, key, 0);
                }
                break;
            case kArtifactUnity:
                RegisterEngineProjectOwner(folder, path, "unity");
                break;
            case kArtifactUnreal:
                RegisterEngineProjectOwner(folder, path, "unreal");
                break;
            case kArtifactGodot:
                RegisterEngineProjectOwner(folder, path, "godot");
                break;
            default:
                break;
            }
            return found;
        }
        // Uses the inherited flag, so a temp folder is never an artifact by its own name. Inside
        // another artifact the match is ignored and the content stays with that artifact.
        if (!insideArtifact && inheritedTemp && ContainsAscii(name, "codex"))
            return kArtifactCodex;
        if (!insideArtifact && inheritedClaudeDepth == 3 && SameTextAscii(name, "scratchpad"))
            return kArtifactClaude;
        return kArtifactNone;
    }

    // For the engine "unity" and the parent D:\Demo this passes "unity:D:\Demo" and "Demo -
    // D:\Demo". The prefix keeps the same parent folder apart for different engines.
    void RegisterEngineProjectOwner(const TIndexedFolder* folder, const std::string& path,
                                    const char* engine) {
        const TIndexedFolder* parent = folder->GetParent();
        if (!parent)
            return;
        const std::string parentPath(TrimTrailingSeparators(parent->GetFullPath()));
        fContext.GetRegistry().RegisterOutputOwner(
            path, std::string(engine) + ":" + parentPath,
            std::string(LastPathComponent(parentPath)) + " - " + parentPath, 0);
    }

    // The entry may be null when no builder was created for that age class, so callers must test
    // the result.
    TConsumerStorageBuilder* BuilderFor(const TActivityClassBuilders& builders, int64_t activity) const {
        return builders[static_cast<size_t>(GetActivityAgeClass(activity, fNow))];
    }

    // Books the folder's full totals without exclusions, which fits worktrees because detection is
    // off below them. It returns true even without a builder for the class, so enclosing claims
    // still leave the folder out.
    bool ClaimWholeFolder(const TActivityClassBuilders& builders, const TFrame& frame, int64_t activity) {
        const TIndexedFolder* folder = frame.Folder;
        // A folder that could not be read here or further down has incomplete totals, so it is not
        // claimed.
        if (!fContext.IsUsableEntry(folder) || fContext.HasFailedFolderAtOrBelow(frame.Path))
            return false;
        const int64_t amount = folder->GetTotalAllocatedFolderSize();
        const int64_t items = folder->GetTotalFileNumber();
        if ((amount == 0 && items == 0) || Stopped())
            return false;
        if (TConsumerStorageBuilder* builder = BuilderFor(builders, activity))
            builder->AddPathAmount(frame.Path, amount, items, activity, TPathOverlaps::Collapse);
        return true;
    }

    // Books what is left after the claims below: a total of 500 bytes in 40 files with 300 bytes
    // in 30 files already claimed gives 200 bytes in 10 files.
    bool ClaimFolderLessDescendants(const TActivityClassBuilders& builders, const TFrame& frame,
                                    int64_t activity) {
        const TIndexedFolder* folder = frame.Folder;
        if (!fContext.IsUsableEntry(folder) || fContext.HasFailedFolderAtOrBelow(frame.Path))
            return false;
        const int64_t remaining = folder->GetTotalAllocatedFolderSize() - frame.DescendantClaimedAmount;
        const int64_t remainingItems = folder->GetTotalFileNumber() - frame.DescendantClaimedItemCount;
        // A negative rest means that the totals do not fit together, and an empty rest has nothing
        // to show. In both cases Leave passes the lower claims on to the next owner instead.
        if (remaining < 0 || remainingItems < 0 || (remaining == 0 && remainingItems == 0))
            return false;
        TConsumerStorageBuilder* builder = BuilderFor(builders, activity);
        if (!builder)
            return false;
        builder->AddPathAmount(frame.Path, remaining, remainingItems, activity, TPathOverlaps::Collapse);
        // The excluded paths have to match the amounts subtracted above, or the row's paths would
        // cover folders its size leaves out.
        if (auto claimed = fClaimed.find(frame.Path); claimed != fClaimed.end())
            for (const std::string& path : claimed->second) {
                // The amount has already been added at this point, but fStopped is now set, so Run
                // reports the whole walk as stopped.
                if (Stopped())
                    return false;
                builder->AddExcludedPath(path);
            }
        return true;
    }

    // Settles the folder in three steps: claim it, choose what to report upwards, then add that to
    // the parent. It relies on all children having left before.
    void Leave() {
        TFrame frame = std::move(fStack.back());
        fStack.pop_back();
        const int64_t activity = frame.FolderActivity;
        int64_t claimedAmount = 0, claimedItems = 0;
        // The Trash counts as claimed for the folders around it, so their remaining amounts and
        // paths leave it out.
        if (frame.IsTrash) {
            AddClaimedPath(frame.OwnerRootPath, frame.Path);
            claimedAmount = frame.Folder->GetTotalAllocatedFolderSize();
            claimedItems = frame.Folder->GetTotalFileNumber();
        } else if (!frame.SkipPostProcessing) {
            bool claimed = false;
            if (frame.IsWorktree)
                claimed = ClaimWholeFolder(fBuilders.Of(cskGitWorktrees), frame, activity);
            else if (frame.IsRepository)
                claimed = ClaimFolderLessDescendants(fBuilders.Of(cskGitRepositories), frame, activity);
            else if (frame.ArtifactKind >= kArtifactCodex && frame.ArtifactKind <= kArtifactGodot)
                claimed = ClaimFolderLessDescendants(fBuilders.Of(kArtifactRows[frame.ArtifactKind - 1]),
                                                     frame, activity);
            else if (frame.ArtifactKind == kArtifactConflict)
                claimed = true; // taken from the enclosing rows without appearing in any
            // Reports the folder's full totals, which already include the claims below. With 500
            // bytes in all and 300 claimed below, the parent gets 500, not 800.
            if (claimed) {
                AddClaimedPath(frame.OwnerRootPath, frame.Path);
                claimedAmount = frame.Folder->GetTotalAllocatedFolderSize();
                claimedItems = frame.Folder->GetTotalFileNumber();
            } else {
                claimedAmount = frame.DescendantClaimedAmount;
                claimedItems = frame.DescendantClaimedItemCount;
                // The claimed folders below pass on to the next enclosing claim.
                if ((claimedAmount > 0 || claimedItems > 0) && !frame.OwnerRootPath.empty())
                    if (auto below = fClaimed.find(frame.Path); below != fClaimed.end()) {
                        // Inserting under another key moves no element: the set stays valid.
                        const TSortedPathSet& paths = below->second;
                        for (const std::string& path : paths)
                            AddClaimedPath(frame.OwnerRootPath, path);
                    }
            }
        }
        // The root has no parent and ends here. For other folders the activity is passed up even
        // when nothing was claimed, so one recent file deep down makes the folders above it
        // recent.
        if (!fStack.empty()) {
            TFrame& parent = fStack.back();
            parent.FolderActivity = std::max(parent.FolderActivity, activity);
            parent.DescendantClaimedAmount += claimedAmount;
            parent.DescendantClaimedItemCount += claimedItems;
        }
    }

    TDevelopmentContext& fContext;
    const TNameComparison fRule;
    // The lists and builders are held by reference and must outlive the walk.
    const TProjectOutputLists& fOutputs;
    const TDevelopmentBuilders& fBuilders;
    const TSpecialFolderBuilders& fSpecial;
    TVirtualMachineFindings& fFindings;
    const TScanTrashFolders fTrash;
    TClaimedPaths fClaimed; // owner root -> the claimed folders below it
    std::vector<TFrame> fStack;
    bool fStopped = false;
    // Taken once at construction, so every claim of the walk is aged against the same moment.
    const int64_t fNow = static_cast<int64_t>(FileTimeTicks(CurrentFileTime()));
};

} // namespace

// Returns a set of bits, since a .vmx or .vmdk file is both a VMware file and something more
// specific. Only the last extension counts: "disk.vmdk.lck" is tested as ".lck" and gives 0.
int ClassifySpecialFile(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return 0;
    const std::string_view ext = name.substr(dot);
    // The length includes the dot: the known extensions run from ".vmx" (4) to ".nvram" (6), so
    // other lengths need no comparison.
    if (ext.size() < 4 || ext.size() > 6)
        return 0;
    if (SameTextAscii(ext, ".vmx"))
        return kSpecialVMwareFile | kSpecialVMwareConfiguration;
    if (SameTextAscii(ext, ".vmdk"))
        return kSpecialVMwareFile | kSpecialVirtualDisk;
    if (IsOneOf(ext, {".vmem", ".nvram", ".vmsn", ".vmss", ".vmsd", ".vmxf"}))
        return kSpecialVMwareFile;
    if (SameTextAscii(ext, ".ost") || SameTextAscii(ext, ".pst"))
        return kSpecialOutlookData;
    return 0;
}

// Call it after the walk has finished: a disk can be met before the machine folder it belongs to
// is recorded.
bool IsInsideVirtualMachineFolder(const TIndexedFile* diskFile, const TVirtualMachineFindings& findings,
                                  TNameComparison rule) {
    if (!diskFile)
        return false;
    const std::string folder = ExtractFileDir(diskFile->GetFullPath());
    for (const std::string& machine : findings.MachineFolders)
        if (IsPathWithin(folder, machine, rule))
            return true;
    return false;
}

// Either criterion is enough, and an empty one is switched off. Without that test an empty suffix
// would match every file name.
bool FolderHasFile(const TIndexedFolder* folder, std::string_view exactName, std::string_view nameSuffix) {
    if (!folder)
        return false;
    for (const TIndexedFile* file : folder->GetFiles()) {
        if (!TDevelopmentContext::IsUsableEntry(file))
            continue;
        const std::string_view name = file->GetName();
        if ((!exactName.empty() && SameTextAscii(name, exactName)) ||
            (!nameSuffix.empty() && EndsWithAscii(name, nameSuffix)))
            return true;
    }
    return false;
}

// An unusable child with the right name does not end the search; a later usable one can still
// match.
bool FolderHasChildFolder(const TIndexedFolder* folder, std::string_view name) {
    if (!folder)
        return false;
    for (const TIndexedFolder* child : folder->GetFolders())
        if (SameTextAscii(child->GetName(), name) && TDevelopmentContext::IsUsableEntry(child))
            return true;
    return false;
}

// The name alone is too common, so a Cargo.toml beside the folder is required. The scan root has
// no parent and never matches.
bool IsCargoTargetFolder(const TIndexedFolder* folder) {
    return folder && folder->GetParent() && SameTextAscii(folder->GetName(), "target") &&
           FolderHasFile(folder->GetParent(), "Cargo.toml", {});
}

// The first usable "ProjectSettings" folder decides the answer, whether or not it holds the
// version file.
bool IsUnityProjectFolder(const TIndexedFolder* folder) {
    if (!folder)
        return false;
    for (const TIndexedFolder* child : folder->GetFolders())
        if (SameTextAscii(child->GetName(), "ProjectSettings") && TDevelopmentContext::IsUsableEntry(child))
            return FolderHasFile(child, "ProjectVersion.txt", {});
    return false;
}

// The four names are ordinary words, so the parent must also hold "Assets" and a Unity version
// file. The name is tested first to spare most folders the search of their parent.
bool IsUnityGeneratedFolder(const TIndexedFolder* folder) {
    if (!folder || !folder->GetParent() || !IsOneOf(folder->GetName(), {"Library", "Temp", "obj", "Logs"}))
        return false;
    return FolderHasChildFolder(folder->GetParent(), "Assets") && IsUnityProjectFolder(folder->GetParent());
}

// The project file's name varies, so any usable file beside the folder that ends in ".uproject" is
// enough.
bool IsUnrealGeneratedFolder(const TIndexedFolder* folder) {
    return folder && folder->GetParent() &&
           IsOneOf(folder->GetName(), {"DerivedDataCache", "Intermediate", "Binaries"}) &&
           FolderHasFile(folder->GetParent(), {}, ".uproject");
}

bool IsGodotGeneratedFolder(const TIndexedFolder* folder) {
    return folder && folder->GetParent() && SameTextAscii(folder->GetName(), ".godot") &&
           FolderHasFile(folder->GetParent(), "project.godot", {});
}

// Without a scanned root there is nothing to walk, which counts as success; false means only that
// a stop was requested. Amounts booked before a stop remain in the builders and findings.
bool CollectSpecialAndDevelopmentFolders(TDevelopmentContext& context, const TProjectOutputLists& outputs,
                                         const TDevelopmentBuilders& builders,
                                         const TSpecialFolderBuilders& specialBuilders,
                                         TVirtualMachineFindings& findings) {
    TIndexedRootFolder* root = context.GetScan();
    if (context.IsCancelled())
        return false;
    return !root || TSpecialFolderWalk(context, outputs, builders, specialBuilders, findings).Run(root);
}

} // namespace bh
