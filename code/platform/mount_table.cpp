/*
 * Reads the kernel's mount list and answers which mount holds a path. ReadMountTable passes the
 * text to ParseMountInfo, and FindMountOf picks an entry by comparing paths only. GetMountOfPath
 * first resolves its path through the file system, which can block, while the functions for
 * resolved paths go straight to the table. Nothing is cached: a call that needs the table reads it
 * anew.
 */
#include "platform/mount_table.h"

#include "platform/blocking_check.h"
#include "platform/directory_path.h"
#include "platform/file_system.h"

#include <climits>
#include <cstdlib>

namespace bh {

namespace {

// The fields are views into the line and hold only as long as its text does; runs of blanks give
// no empty fields.
std::vector<std::string_view> SplitBlanks(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        size_t end = line.find(' ', pos);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > pos)
            fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

// Digits only, without sign or blanks; out keeps its old value on failure.
bool ParseUnsigned(std::string_view text, unsigned& out) {
    if (text.empty())
        return false;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so the value is at most UINT_MAX before the next
        // multiplication: 4294967296 is refused at its last digit.
        if (value > UINT_MAX)
            return false;
    }
    out = static_cast<unsigned>(value);
    return true;
}

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

std::string RealPath(const std::string& path) {
    CheckMayBlock("realpath");
    // With a null buffer realpath allocates the result itself, hence the free below.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string out(resolved);
    std::free(resolved);
    return out;
}

} // namespace

std::string DecodeMountInfoField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape needs three octal digits after the backslash; a shorter one at the end of the
        // field is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
            IsOctal(field[i + 3])) {
            // For "\040" this gives 0 + 4 * 8 + 0 = 32, a blank; "\134" gives 64 + 24 + 4 = 92,
            // the backslash.
            out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                            (field[i + 3] - '0')));
            // Decoded characters are not looked at again, so "\134040" becomes the text "\040" and
            // not a blank.
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

std::vector<TMountEntry> ParseMountInfo(std::string_view text) {
    std::vector<TMountEntry> entries;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        auto fields = SplitBlanks(text.substr(pos, end - pos));
        // Advanced before the checks, so that each continue below goes on with the next line.
        pos = end + 1;
        // id parent major:minor root mount-point options [optional...] - type source super-options
        size_t dash = 6;
        // The optional fields vary in number, so the type is found from the dash: with none of
        // them the dash is field 6, the type 7 and the source 8. Starting at 6 passes over a mount
        // point or root that is itself named "-".
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        // The second test catches both a missing dash and a line that ends before the source.
        if (fields.size() < 6 || dash + 2 >= fields.size())
            continue;
        TMountEntry e;
        unsigned id = 0, parent = 0;
        auto colon = fields[2].find(':');
        if (!ParseUnsigned(fields[0], id) || !ParseUnsigned(fields[1], parent) ||
            colon == std::string_view::npos || !ParseUnsigned(fields[2].substr(0, colon), e.Major) ||
            !ParseUnsigned(fields[2].substr(colon + 1), e.Minor))
            continue;
        e.MountId = static_cast<int>(id);
        e.ParentId = static_cast<int>(parent);
        // Decoded only after the split, because a decoded blank would have cut the name in two.
        e.Root = DecodeMountInfoField(fields[3]);
        e.MountPoint = DecodeMountInfoField(fields[4]);
        e.FileSystemType = DecodeMountInfoField(fields[dash + 1]);
        e.Source = DecodeMountInfoField(fields[dash + 2]);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<TMountEntry> ReadMountTable() {
    auto text = ReadKernelFileBytes("/proc/self/mountinfo");
    return text ? ParseMountInfo(*text) : std::vector<TMountEntry>{};
}

// The result points into mounts and is null when no entry contains the path.
const TMountEntry* FindMountOf(const std::vector<TMountEntry>& mounts, std::string_view resolvedPath) {
    const TMountEntry* best = nullptr;
    for (const auto& m : mounts) {
        // Two points of equal length that both contain the path are the same point, so >= lets the
        // later entry win.
        if (IsPathWithinRoot(resolvedPath, m.MountPoint) &&
            (!best || m.MountPoint.size() >= best->MountPoint.size()))
            best = &m;
    }
    return best;
}

bool HasMountAtOrBelow(const std::vector<TMountEntry>& mounts, std::string_view resolvedPath) {
    // The arguments are the other way round from FindMountOf: here the mount point must lie within
    // the path.
    for (const auto& m : mounts)
        if (IsPathWithinRoot(m.MountPoint, resolvedPath))
            return true;
    return false;
}

std::string ResolvePathForMounts(const std::string& path) {
    if (path.empty())
        return {};
    std::string resolved = RealPath(path);
    if (!resolved.empty())
        return resolved;
    // Falls back to the parent and appends the name on the way out: if only "/data" exists,
    // "/data/new/x" recurses down to "/data" and comes back as "/data/new/x".
    std::string trimmed = NormalizePath(path);
    std::string parent = ExtractFileDir(trimmed);
    // No parent is left to try, so the recursion ends here.
    if (parent == trimmed)
        return {};
    std::string base = ResolvePathForMounts(parent.empty() ? std::string(".") : parent);
    if (base.empty())
        return {};
    std::string name = ExtractFileName(trimmed);
    if (name.empty() || name == ".")
        return base;
    if (name == "..")
        return ExtractFileDir(base).empty() ? base : ExtractFileDir(base);
    return base == "/" ? "/" + name : base + "/" + name;
}

std::optional<TMountEntry> GetMountOfPath(const std::string& path) {
    std::string resolved = ResolvePathForMounts(path);
    if (resolved.empty())
        return std::nullopt;
    auto mounts = ReadMountTable();
    // Returned as a copy, because the table dies with this call.
    if (const TMountEntry* m = FindMountOf(mounts, resolved))
        return *m;
    return std::nullopt;
}

std::string GetMountPointOfPath(const std::string& path) {
    auto m = GetMountOfPath(path);
    return m ? m->MountPoint : std::string();
}

std::string MountPointHoldingResolvedPath(const std::string& resolvedPath) {
    const std::vector<TMountEntry> mounts = ReadMountTable();
    const TMountEntry* mount = FindMountOf(mounts, resolvedPath);
    return mount ? mount->MountPoint : std::string();
}

std::vector<std::string> MountPointsHoldingResolvedPaths(const std::vector<std::string>& resolvedPaths) {
    const std::vector<TMountEntry> mounts = ReadMountTable();
    std::vector<std::string> points;
    points.reserve(resolvedPaths.size());
    for (const std::string& path : resolvedPaths) {
        const TMountEntry* mount = FindMountOf(mounts, path);
        // A path without a mount gets an empty string, so results and paths keep the same index.
        points.push_back(mount ? mount->MountPoint : std::string());
    }
    return points;
}

} // namespace bh
