/*
 * Walks a scan tree depth first from one workspace root and collects two lists: folders that look
 * like build output, and solution or project files. A work item carries the nearest project root
 * of each kind down the tree. In a folder the marker files are read first, as they may replace
 * those roots; then the folder's own name is judged against them, and then its children are queued
 * with the updated roots. A folder claimed as output ends the descent there, so its contents yield
 * neither candidates nor container files.
 */
#include "storage/vscode_workspace_inspection.h"

#include "platform/text.h"
#include "scan/indexed_folder.h"
#include "storage/analysis_paths.h"
#include "storage/development_context.h"

#include <span>

namespace bh {

namespace {

using TNames = std::span<const std::string_view>;

bool IsOneOf(std::string_view name, TNames names) {
    for (std::string_view n : names)
        if (SameTextAscii(name, n))
            return true;
    return false;
}

// The size test must come first, as the subtraction would wrap for a name shorter than the suffix.
// A name equal to the suffix matches too.
bool EndsWithAscii(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() && SameTextAscii(name.substr(name.size() - suffix.size()), suffix);
}

// Names that other tools use as well. A Node or Python match on a generic name is flagged
// RequireNoProjectMetadata and does not stop the descent, while a specific name does.
constexpr std::string_view kNodeGenericOutputs[] = {"dist", "build", "out"};
constexpr std::string_view kNodeSpecificOutputs[] = {"node_modules", ".next",    ".nuxt",
                                                     ".svelte-kit",  ".angular", ".parcel-cache",
                                                     ".turbo",       ".cache",   "coverage"};
constexpr std::string_view kPythonSpecificOutputs[] = {
    "__pycache__", ".pytest_cache", ".mypy_cache", ".ruff_cache", ".hypothesis", ".tox",
    ".nox",        ".venv",         "venv",        "env",         ".eggs",       "htmlcov"};
constexpr std::string_view kPythonGenericOutputs[] = {"build", "dist"};
constexpr std::string_view kJavaOutputs[] = {"target", "build", ".gradle", "out"};
constexpr std::string_view kPythonMarkers[] = {"requirements.txt", "setup.py", "setup.cfg", "pipfile",
                                               "poetry.lock"};
constexpr std::string_view kJavaMarkers[] = {
    "settings.gradle", "settings.gradle.kts", "build.gradle", "build.gradle.kts", "gradlew", "gradlew.bat"};
// Skipped by name in the child loop, whatever project lies above. The workspace root itself is not
// tested against this list.
constexpr std::string_view kNeverDescended[] = {".git",  ".hg", ".svn", ".vscode",
                                                ".idea", "bin", "obj",  "dcu"};
// Output folders that nothing but a project of that kind explains.
constexpr std::string_view kNodeOnlyOutputs[] = {"node_modules", ".next",         ".nuxt", ".svelte-kit",
                                                 ".angular",     ".parcel-cache", ".turbo"};
constexpr std::string_view kPythonOnlyOutputs[] = {"__pycache__", ".venv", "venv", "env"};
constexpr std::string_view kJavaOnlyOutputs[] = {"target", ".gradle"};
constexpr std::string_view kVisualStudioContainers[] = {".sln",    ".slnx",   ".csproj",
                                                        ".vbproj", ".fsproj", ".vcxproj"};
constexpr std::string_view kDelphiContainers[] = {".dpr", ".dpk", ".dproj", ".groupproj"};

bool IsNodeOutput(std::string_view name) {
    return IsOneOf(name, kNodeGenericOutputs) || IsOneOf(name, kNodeSpecificOutputs);
}

bool IsPythonSpecificOutput(std::string_view name) {
    return IsOneOf(name, kPythonSpecificOutputs) || EndsWithAscii(name, ".egg-info");
}

bool EndsWithOneOf(std::string_view name, TNames suffixes) {
    for (std::string_view suffix : suffixes)
        if (EndsWithAscii(name, suffix))
            return true;
    return false;
}

// The innermost project folder of each kind above a folder, with its caption.
struct TWorkItem {
    const TIndexedFolder* Folder = nullptr;
    // An empty root means that no project of that kind has been met on the way down. A root and
    // its caption are set together, so the caption describes that same root.
    std::string NodeRoot{}, NodeCaption{};
    std::string PythonRoot{}, PythonCaption{};
    std::string JavaRoot{}, JavaCaption{};
    std::string CMakeRoot{}, CMakeCaption{};
};

class TInspection {
public:
    TInspection(const TDevelopmentContext& context, TVSCodeWorkspaceInspection& inspection)
        : fContext(context), fRule(context.GetRule()), fInspection(inspection) {}

    // An explicit stack replaces recursion, so a deep tree does not use up the thread's call
    // stack. On cancellation the candidates found so far stay in the inspection.
    void Run(const TIndexedFolder* root) {
        std::vector<TWorkItem> stack;
        stack.push_back({.Folder = root});
        while (!stack.empty()) {
            if (fContext.IsCancelled())
                return;
            // The item is moved out before the pop, and InspectFolder gets it by value: it pushes
            // onto the same stack, which could otherwise invalidate a reference to the item.
            TWorkItem item = std::move(stack.back());
            stack.pop_back();
            InspectFolder(std::move(item), stack);
        }
    }

private:
    // A folder is not output of a project rooted in itself, and without a root there is no project
    // to tie it to. Both cases give false.
    bool Differs(const std::string& path, const std::string& root) const {
        return !root.empty() && !SameNames(path, root, fRule);
    }

    void AddArtifact(TVSCodeArtifactKind kind, const TIndexedFolder* folder, const std::string& root,
                     const std::string& caption, bool generic) {
        fInspection.ArtifactCandidates.push_back({.Kind = kind,
                                                  .Folder = folder,
                                                  .ProjectRoot = root,
                                                  .ProjectCaption = caption,
                                                  .RequireNoProjectMetadata = generic});
    }

    static bool HasCargoManifest(const TIndexedFolder* folder) {
        for (const TIndexedFile* file : folder->GetFiles())
            if (SameTextAscii(file->GetName(), "Cargo.toml") && TDevelopmentContext::IsUsableEntry(file))
                return true;
        return false;
    }

    void InspectFolder(TWorkItem item, std::vector<TWorkItem>& stack) {
        const TIndexedFolder* folder = item.Folder;
        if (!folder || fContext.IsCancelled() || !TDevelopmentContext::IsUsableEntry(folder))
            return;
        // Without its trailing separator the path compares equal to stored roots and its last
        // component is the folder's name.
        const std::string path(TrimTrailingSeparators(folder->GetFullPath()));
        if (fContext.HasFailedFolderAtOrBelow(path))
            return;
        const std::string_view name = LastPathComponent(path);
        // Taken from the inherited root, before this folder's own package.json can replace it.
        // With /p/package.json and /p/dist/package.json, the root stays /p and dist is still a
        // candidate; otherwise dist would become its own root and drop out.
        const bool inNodeOutput = Differs(path, item.NodeRoot) && IsNodeOutput(name);
        // The home folder, a profile folder, "/" or a mount root is never a
        // project: its own folders are no build output.
        const bool mayBeProject = !fContext.IsUnclaimableProjectRoot(path);

        std::string pythonMarker, javaMarker;
        bool hasCMakeCache = false;
        for (const TIndexedFile* file : folder->GetFiles()) {
            if (fContext.IsCancelled())
                return;
            if (!TDevelopmentContext::IsUsableEntry(file) || !mayBeProject)
                continue;
            const std::string_view fileName = file->GetName();
            if (SameTextAscii(fileName, "package.json")) {
                if (!inNodeOutput) {
                    item.NodeRoot = path;
                    item.NodeCaption = std::string(fileName) + " - " + path;
                }
            } else if (SameTextAscii(fileName, "pyproject.toml")) {
                // pyproject.toml replaces a marker found earlier, while the other names fill an
                // empty slot only. The caption therefore names pyproject.toml wherever it stands
                // in the file list; pom.xml has the same precedence for Java.
                pythonMarker = fileName;
            } else if (IsOneOf(fileName, kPythonMarkers)) {
                if (pythonMarker.empty())
                    pythonMarker = fileName;
            } else if (SameTextAscii(fileName, "pom.xml")) {
                javaMarker = fileName;
            } else if (IsOneOf(fileName, kJavaMarkers)) {
                if (javaMarker.empty())
                    javaMarker = fileName;
            } else if (SameTextAscii(fileName, "cmakelists.txt") ||
                       SameTextAscii(fileName, "cmakepresets.json")) {
                // With both CMake files present the later one in the list names the caption; the
                // root is the same either way.
                item.CMakeRoot = path;
                item.CMakeCaption = std::string(fileName) + " - " + path;
            } else if (SameTextAscii(fileName, "cmakecache.txt")) {
                hasCMakeCache = true;
            }
        }
        // Assigned after the loop, once the preferred marker is known. A folder with a marker of
        // its own becomes its own root: /p/build with a setup.py is not Python output of /p.
        if (!pythonMarker.empty()) {
            item.PythonRoot = path;
            item.PythonCaption = pythonMarker + " - " + path;
        }
        if (!javaMarker.empty()) {
            item.JavaRoot = path;
            item.JavaCaption = javaMarker + " - " + path;
        }

        // The checks below are independent, so a folder may become a candidate of several kinds.
        // "build" below both a Node and a Java root gives two candidates, and the Java one sets
        // `claimed`.
        bool claimed = false;
        if (Differs(path, item.NodeRoot) && IsNodeOutput(name)) {
            const bool generic = IsOneOf(name, kNodeGenericOutputs);
            AddArtifact(vakNode, folder, item.NodeRoot, item.NodeCaption, generic);
            claimed = !generic;
        }
        if (Differs(path, item.PythonRoot)) {
            if (IsPythonSpecificOutput(name)) {
                AddArtifact(vakPython, folder, item.PythonRoot, item.PythonCaption, false);
                claimed = true;
            } else if (IsOneOf(name, kPythonGenericOutputs)) {
                AddArtifact(vakPython, folder, item.PythonRoot, item.PythonCaption, true);
            }
        }
        if (Differs(path, item.JavaRoot) && IsOneOf(name, kJavaOutputs)) {
            AddArtifact(vakJava, folder, item.JavaRoot, item.JavaCaption, false);
            claimed = true;
        }
        // A CMake build folder may have any name, so the cache file identifies it. When the cache
        // lies beside CMakeLists.txt, root and folder are the same and nothing is added, which
        // keeps an in-source build from claiming the sources.
        if (hasCMakeCache && Differs(path, item.CMakeRoot)) {
            AddArtifact(vakCMake, folder, item.CMakeRoot, item.CMakeCaption, false);
            claimed = true;
        }
        if (claimed)
            return;

        for (const TIndexedFile* file : folder->GetFiles()) {
            if (fContext.IsCancelled())
                return;
            if (!TDevelopmentContext::IsUsableEntry(file))
                continue;
            const std::string_view fileName = file->GetName();
            if (EndsWithOneOf(fileName, kVisualStudioContainers))
                fInspection.ContainerCandidates.push_back({appVisualStudio, folder, file});
            else if (EndsWithOneOf(fileName, kDelphiContainers))
                fInspection.ContainerCandidates.push_back({appDelphi, folder, file});
        }

        const auto children = folder->GetFolders();
        // Cached across the loop, so the files are searched at most once, and not at all when no
        // child is called "target".
        int cargoManifest = -1; // not looked for yet
        const bool anyRoot = !item.NodeRoot.empty() || !item.PythonRoot.empty() || !item.JavaRoot.empty() ||
                             !item.CMakeRoot.empty();
        // Pushed in reverse so that the stack hands the children back in tree order. The `i-- > 0`
        // form also copes with an empty list, where `size() - 1` would wrap.
        for (size_t i = children.size(); i-- > 0;) {
            if (fContext.IsCancelled())
                return;
            const TIndexedFolder* child = children[i];
            const std::string_view childName = child->GetName();
            if (IsOneOf(childName, kNeverDescended))
                continue;
            // Beside a Cargo manifest "target" is skipped even when a Java project lies above,
            // which would otherwise claim it by its name.
            if (SameTextAscii(childName, "target")) {
                if (cargoManifest < 0)
                    cargoManifest = HasCargoManifest(folder) ? 1 : 0;
                if (cargoManifest == 1)
                    continue;
            }
            // The roots tested include this folder's own markers. Generic names are skipped only
            // when no root of any kind is known: below a Java root "dist" is walked, while
            // "node_modules" is still skipped unless a Node root exists.
            if ((!anyRoot && IsOneOf(childName, kNodeGenericOutputs)) ||
                (item.NodeRoot.empty() && IsOneOf(childName, kNodeOnlyOutputs)) ||
                (item.PythonRoot.empty() && IsOneOf(childName, kPythonOnlyOutputs)) ||
                (item.JavaRoot.empty() && IsOneOf(childName, kJavaOnlyOutputs)))
                continue;
            // Every child gets its own copy, so a marker found in one subtree does not become the
            // root of a sibling's.
            TWorkItem next = item;
            next.Folder = child;
            stack.push_back(std::move(next));
        }
    }

    // Held by reference: the context and the inspection must outlive the walk, which
    // InspectVSCodeWorkspaceRoot ensures by running it to the end within one call.
    const TDevelopmentContext& fContext;
    const TNameComparison fRule;
    TVSCodeWorkspaceInspection& fInspection;
};

} // namespace

void InspectVSCodeWorkspaceRoot(const TIndexedFolder* root, const TDevelopmentContext& context,
                                TVSCodeWorkspaceInspection* inspection) {
    if (!root || !inspection)
        return;
    TInspection(context, *inspection).Run(root);
}

} // namespace bh
