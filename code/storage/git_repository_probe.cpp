/*
 * Decides on disk whether a folder is a Git repository and reads the small files such a decision
 * needs. IsGitRepositoryFolder pins the folder, its .git and the objects and refs folders, reads
 * HEAD through the pinned .git and hands the bytes to IsGitHeadText. Both file readers share
 * ReadWhole, which applies the size limits. Failures come back as a plain false, without a reason.
 */
#include "storage/git_repository_probe.h"

#include "platform/directory_path.h"
#include "platform/read_only_file.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/text.h"

#include <cctype>
#include <memory>

namespace bh {

namespace {

constexpr int64_t kMaximumHeadSize = 4096;

bool PinChild(const TSafeDirectoryPathPin& parent, const char* name,
              std::unique_ptr<TSafeDirectoryPathPin>& pin) {
    bool isReparsePoint = false;
    DWORD errorCode = ERROR_SUCCESS;
    return parent.TryCreateChild(name, pin, isReparsePoint, errorCode);
}

// Reads the whole of an open file of the allowed size in one read.
bool ReadWhole(const TReadOnlyFile& file, int64_t expectedSize, int64_t maximumSize, std::string& text) {
    const int64_t size = file.GetSize();
    // A negative expectedSize switches the exact comparison off: with -1 and a limit of 4096, a
    // file of 4096 bytes passes and one of 4097 fails.
    if (size < 0 || size > maximumSize || (expectedSize >= 0 && size != expectedSize))
        return false;
    std::string bytes(static_cast<size_t>(size), '\0');
    size_t got = 0;
    // A short read is a failure, so a file that shrank after GetSize yields no partial text. An
    // empty file skips the read and succeeds.
    if (size > 0 && (file.ReadAt(0, bytes.data(), bytes.size(), got) != ERROR_SUCCESS || got != bytes.size()))
        return false;
    text = std::move(bytes);
    return true;
}

} // namespace

bool ReadSmallTextFile(const std::string& path, int64_t expectedSize, int64_t maximumSize, std::string& text,
                       const TReadCancellationCheck& isCancelled) {
    text.clear();
    if (IsReadCancelled(isCancelled))
        return false;
    TReadOnlyFile file;
    return file.Open(path, rpSequential) == ERROR_SUCCESS && ReadWhole(file, expectedSize, maximumSize, text);
}

bool ReadSmallTextFileIn(const TSafeDirectoryPathPin& folder, const std::string& name, int64_t expectedSize,
                         int64_t maximumSize, std::string& text, const TReadCancellationCheck& isCancelled) {
    text.clear();
    if (IsReadCancelled(isCancelled))
        return false;
    TReadOnlyFile file;
    return file.OpenIn(folder, name, rpSequential) == ERROR_SUCCESS &&
           ReadWhole(file, expectedSize, maximumSize, text);
}

bool IsPlainDirectoryOnDisk(const std::string& path) {
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    bool isReparsePoint = false;
    DWORD errorCode = ERROR_SUCCESS;
    return !path.empty() && path[0] == '/' &&
           TSafeDirectoryPathPin::TryCreate(path, pin, isReparsePoint, errorCode);
}

bool IsCommitIdText(std::string_view text) {
    // The whole text must be the id: 40 digits and a newline make 41 characters and fail, so
    // callers have to trim first.
    if (text.size() != 40 && text.size() != 64)
        return false;
    for (char c : text)
        if (HexDigitValue(c) < 0)
            return false;
    return true;
}

bool IsGitHeadText(std::string_view bytes) {
    // Git reads at most this much of HEAD to tell a repository.
    constexpr size_t kHeadBytesGitReads = 255;
    constexpr size_t kObjectIdDigits = 40;
    // Cutting comes before parsing: "ref:" followed by 251 spaces fills the 255 bytes, and a
    // reference after them is not seen.
    bytes = bytes.substr(0, kHeadBytesGitReads);
    if (bytes.starts_with("ref:")) {
        std::string_view name = bytes.substr(4);
        // The cast is needed because isspace is undefined for negative char values, which bytes
        // above 127 can be.
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())))
            name.remove_prefix(1);
        return name.starts_with("refs/");
    }
    if (bytes.size() < kObjectIdDigits)
        return false;
    // What follows the fortieth digit is not looked at, so a trailing newline or a 64-digit id
    // passes too.
    for (char c : bytes.substr(0, kObjectIdDigits))
        if (HexDigitValue(c) < 0)
            return false;
    return true;
}

bool IsGitRepositoryFolder(const std::string& folder) {
    try {
        std::string path = NormalizeDirectoryPath(folder);
        if (path.empty())
            return false;
        // Every folder is pinned from "/" down: none of them may be a link.
        std::unique_ptr<TSafeDirectoryPathPin> root, git, objects, refs;
        bool isReparsePoint = false;
        DWORD errorCode = ERROR_SUCCESS;
        // The pins live until the function returns, so HEAD is read below the same .git whose
        // subfolders were just tested.
        if (!TSafeDirectoryPathPin::TryCreate(path, root, isReparsePoint, errorCode) ||
            !PinChild(*root, ".git", git) || !PinChild(*git, "objects", objects) ||
            !PinChild(*git, "refs", refs))
            return false;
        std::string head;
        return ReadSmallTextFileIn(*git, "HEAD", -1, kMaximumHeadSize, head) && IsGitHeadText(head);
    } catch (...) {
        return false;
    }
}

} // namespace bh
