#pragma once
// The one walk of the whole scan tree that the storage analysis makes. In a
// single depth-first pass it finds the special folders and files several
// rows need (Lightroom preview caches, DaVinci Resolve cache folders, large
// Outlook data files, VMware virtual machines and their disks) and claims
// folders for the development rows: temporary artifacts of Codex and Claude,
// linked Git worktrees, Git repositories, and build artifacts (Cargo targets,
// the outputs on the claim lists, Unity, Unreal Engine and Godot folders).
// A claim is decided on entering a folder and recorded on leaving it, so
// that each claimed folder is counted less what its claimed descendants
// took, and lists them as excluded paths. Each claim goes into the builder
// of its kind's activity-age class.

#include "storage/development_rows.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

class TDevelopmentContext;
class TIndexedFile;
class TIndexedFolder;
struct TProjectOutputLists;

// The builders of the special folders the walk fills.
struct TSpecialFolderBuilders {
    TConsumerStorageBuilder* LightroomPreviews = nullptr;
    TConsumerStorageBuilder* DaVinciCache = nullptr;
    TConsumerStorageBuilder* OutlookData = nullptr;
    TConsumerStorageBuilder* VMwareMachines = nullptr;
};

// What the walk collects for the VMware rows.
struct TVirtualMachineFindings {
    std::vector<std::string> MachineFolders;    // folders holding ".vmx" files
    std::vector<const TIndexedFile*> DiskFiles; // ".vmdk" files of folders counted as VM folders
    int32_t ConfigurationCount = 0;             // ".vmx" files
};

// Bits of the classes of a file name (its ending, ASCII case folded):
// ".vmx" 3, ".vmdk" 5, ".vmem", ".nvram", ".vmsn", ".vmss", ".vmsd", ".vmxf"
// 1, ".ost" and ".pst" 8.
enum : int {
    kSpecialVMwareFile = 1,
    kSpecialVMwareConfiguration = 2,
    kSpecialVirtualDisk = 4,
    kSpecialOutlookData = 8,
};
int ClassifySpecialFile(std::string_view name);

// The folder of the disk file is, or lies inside, a virtual-machine folder.
bool IsInsideVirtualMachineFolder(const TIndexedFile* diskFile, const TVirtualMachineFindings& findings,
                                  TNameComparison rule);

// Folder tests of the walk (names ASCII case folded).
bool FolderHasFile(const TIndexedFolder* folder, std::string_view exactName, std::string_view nameSuffix);
bool FolderHasChildFolder(const TIndexedFolder* folder, std::string_view name);
bool IsCargoTargetFolder(const TIndexedFolder* folder);
bool IsUnityProjectFolder(const TIndexedFolder* folder);
bool IsUnityGeneratedFolder(const TIndexedFolder* folder);
bool IsUnrealGeneratedFolder(const TIndexedFolder* folder);
bool IsGodotGeneratedFolder(const TIndexedFolder* folder);

// The walk over the context's scan from its root. Nothing when there is no
// scan or the check asks to stop already; a stop ends it at once. False when
// the check asked to stop (the builders then hold part of the tree).
bool CollectSpecialAndDevelopmentFolders(TDevelopmentContext& context, const TProjectOutputLists& outputs,
                                         const TDevelopmentBuilders& builders,
                                         const TSpecialFolderBuilders& specialBuilders,
                                         TVirtualMachineFindings& findings);

} // namespace bh
