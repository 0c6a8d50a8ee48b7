#pragma once
// One folder the user opened in VS Code, walked in the scan tree without
// reading any file: the folders holding build output of Node, Python, Java
// and CMake projects (each tied to the project folder whose marker file
// proves it), and the Visual Studio and Delphi solution and project files
// whose metadata names further output folders. Several workspace roots are
// inspected at once on threads of their own, each into its own inspection;
// the walk only reads the tree, which the analysis keeps unchanged.

#include "storage/project_output_claims.h"

#include <string>
#include <vector>

namespace bh {

class TDevelopmentContext;
class TIndexedFile;
class TIndexedFolder;

enum TVSCodeArtifactKind : uint8_t { vakNode, vakPython, vakJava, vakCMake };

struct TVSCodeArtifactCandidate {
    TVSCodeArtifactKind Kind = vakNode;
    const TIndexedFolder* Folder = nullptr; // the output folder
    std::string ProjectRoot;                // the folder holding the marker
    std::string ProjectCaption;             // the marker's name, " - ", the project folder
    // A generic name ("dist", "build", "out"): claimed only when the folder
    // holds no project files of its own.
    bool RequireNoProjectMetadata = false;
};

struct TVSCodeContainerCandidate {
    TArtifactProjectProvider Provider = appVisualStudio;
    const TIndexedFolder* Folder = nullptr;  // the folder holding the file
    const TIndexedFile* FileEntry = nullptr; // the solution or project file
};

struct TVSCodeWorkspaceInspection {
    std::vector<TVSCodeArtifactCandidate> ArtifactCandidates;
    std::vector<TVSCodeContainerCandidate> ContainerCandidates;
};

// Fills the inspection with the candidates at and below the root. Nothing
// for a null root or inspection. Folders that are not usable, or at or below
// which the scan failed somewhere, are skipped with their subtrees; output
// folders that no project above explains, version-control and editor
// folders, Visual Studio and Delphi output folders and Cargo targets are not
// descended into. The home folder, a profile folder, "/" and mount roots are
// never taken as projects. Uses only the context's read-only parts (failed
// folders, protected folders, cancellation check), so it may run on any
// thread; the cancellation check must then be safe to call from it.
void InspectVSCodeWorkspaceRoot(const TIndexedFolder* root, const TDevelopmentContext& context,
                                TVSCodeWorkspaceInspection* inspection);

} // namespace bh
