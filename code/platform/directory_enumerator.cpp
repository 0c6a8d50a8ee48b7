/*
 * Reads a folder through its open descriptor in two passes: raw getdents64 records first fill a
 * name arena with offsets, then each entry gets its name view and, when asked for, its status. The
 * public listing calls prepare the folder's status and the read position in different ways and end
 * in the same private routine. The folder's device must be known by then, because mount points are
 * told by comparing devices. The open helpers hand descriptors back through an out parameter and
 * return failures as Win32 codes.
 */
#include "platform/directory_enumerator.h"

#include "platform/blocking_check.h"
#include "platform/long_path.h"
#include "platform/mount_point_status.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {

namespace {

// One fill of this buffer is also the most that a single ListPart call takes in.
constexpr size_t kBufferSize = 64 * 1024;

TFileKind KindFromDirentType(unsigned char type) {
    switch (type) {
    case DT_DIR:
        return fkDirectory;
    case DT_LNK:
        return fkSymbolicLink;
    case DT_REG:
        return fkFile;
    default:
        return fkOther;
    }
}

bool IsDotOrDotDot(const char* name) {
    // The tests stop at the first mismatch, so name[2] is read only after two dots and a short
    // name is never read past its NUL.
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// O_NOFOLLOW | O_DIRECTORY on a symbolic link gives ELOOP or ENOTDIR,
// depending on the kernel: tell the two cases apart by the entry itself.
DWORD ClassifyOpenFailure(int dirFd, const char* name, int error) {
    TFileStatus status;
    // If the entry's status cannot be read either, the code of the failed open is returned
    // instead.
    if ((error == ELOOP || error == ENOTDIR) && StatAt(dirFd, name, status) == ERROR_SUCCESS)
        return status.Kind == fkSymbolicLink ? ERROR_CANT_RESOLVE_FILENAME : ERROR_DIRECTORY;
    return Win32ErrorFromErrno(error);
}

} // namespace

TDirectoryEnumerator::TDirectoryEnumerator() : fBuffer(new char[kBufferSize]) {}

DWORD TDirectoryEnumerator::List(int dirFd, TListingDetail detail) {
    fEntries.clear();
    fNames.clear();
    if (DWORD e = StatAt(dirFd, "", "", fFolder))
        return e;
    // getdents64 goes on from the descriptor's position, so without the rewind a second listing of
    // the same descriptor would come out empty.
    if (::lseek(dirFd, 0, SEEK_SET) < 0)
        return LastWin32Error();
    return ListFromPosition(dirFd, detail);
}

DWORD TDirectoryEnumerator::List(int dirFd, TListingDetail detail, const TFileStatus& folder,
                                 const TListedMountPoints* mounts) {
    fEntries.clear();
    fNames.clear();
    // There is no rewind here: a descriptor that was already read from would give only the rest of
    // the folder.
    fFolder = folder;
    return ListFromPosition(dirFd, detail, nullptr, mounts);
}

DWORD TDirectoryEnumerator::ListPart(int dirFd, TListingDetail detail, bool restart, bool& more) {
    fEntries.clear();
    fNames.clear();
    more = false;
    // Without restart, fFolder still holds the status read by an earlier call, so the parts of one
    // folder must come from the same enumerator, with no other folder listed in between.
    if (restart) {
        if (DWORD e = StatAt(dirFd, "", "", fFolder))
            return e;
        if (::lseek(dirFd, 0, SEEK_SET) < 0)
            return LastWin32Error();
    }
    return ListFromPosition(dirFd, detail, &more);
}

DWORD TDirectoryEnumerator::ListFromPosition(int dirFd, TListingDetail detail, bool* more,
                                             const TListedMountPoints* mounts) {

    // Names first: the arena may move while it grows, so views are made at the end.
    fOffsets.clear();
    DWORD result = ERROR_SUCCESS;
    for (;;) {
        ssize_t n = ::getdents64(dirFd, fBuffer.get(), kBufferSize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A failed read leaves the loop rather than the method, so the entries gathered so far
            // still get their names and status below.
            result = LastWin32Error();
            break;
        }
        if (n == 0)
            break;
        for (ssize_t pos = 0; pos < n;) {
            auto* d = reinterpret_cast<const struct dirent64*>(fBuffer.get() + pos);
            // The step to the next record comes before the dot check; after it, the continue would
            // read the same record for ever.
            pos += d->d_reclen;
            if (IsDotOrDotDot(d->d_name))
                continue;
            TDirectoryEntry entry;
            entry.Status.Kind = KindFromDirentType(d->d_type);
            // Offsets stay right when the arena is reallocated. The names "a" and "bc" get offsets
            // 0 and 2, as each NUL takes a byte too.
            fOffsets.push_back(fNames.size());
            fNames.append(d->d_name, std::strlen(d->d_name) + 1);
            fEntries.push_back(entry);
        }
        // The end shows only when a read returns nothing, so the last filled part still reports
        // more. A part may also hold no entries, for instance just "." and "..", so callers must
        // loop on `more` and not on the entry count.
        if (more) {
            *more = true;
            break;
        }
    }

    // Kept entries are packed to the front in place. `kept` never passes `i`, so no unread entry
    // is overwritten: if the second of three vanished, the third moves to index 1.
    size_t kept = 0;
    for (size_t i = 0; i < fEntries.size(); ++i) {
        TDirectoryEntry entry = fEntries[i];
        const char* name = fNames.data() + fOffsets[i];
        entry.Name = std::string_view(name);
        // Nothing is checked in this mode: StatError stays ERROR_SUCCESS and IsMountPoint stays
        // false, even for a real mount point.
        if (detail == TListingDetail::NamesAndTypes) {
            fEntries[kept++] = entry;
            continue;
        }
        // Set aside because the status calls below are given entry.Status to fill, and the failure
        // branch needs the listing's own type.
        TFileKind direntKind = entry.Status.Kind;
        const bool mountPoint = mounts && std::find(mounts->Names.begin(), mounts->Names.end(), entry.Name) !=
                                              mounts->Names.end();
        if (mountPoint) {
            entry.StatError = StatMountPointAt(dirFd, name, mounts->PathOf(entry.Name),
                                               mounts->AnswerWithinMs, entry.Status);
        } else {
            entry.StatError = StatAt(dirFd, name, entry.Name, entry.Status);
        }
        if (entry.StatError == ERROR_FILE_NOT_FOUND)
            continue; // removed since the listing
        if (entry.StatError != ERROR_SUCCESS) {
            // Only the listing's type is known: attributes from it alone.
            entry.Status = TFileStatus{};
            entry.Status.Kind = direntKind;
            entry.Status.Attributes = SynthesizeFileAttributes(entry.Name, direntKind, S_IWUSR, 0, 0, false);
            entry.IsMountPoint = mountPoint;
        } else {
            // Each test catches a case the others may miss: a bind mount of the same file system,
            // for example, has the same device as the folder.
            entry.IsMountPoint =
                mountPoint || entry.Status.IsMountRoot || entry.Status.Device != fFolder.Device;
        }
        fEntries[kept++] = entry;
    }
    fEntries.resize(kept);
    return result;
}

DWORD OpenDirectoryAt(int dirFd, const char* name, TUniqueFd& out, bool forListing) {
    CheckMayBlock("openat");
    // An O_PATH descriptor cannot be listed; it serves as a base for further *At calls. O_NOFOLLOW
    // covers the last component only, so `name` should be a single one.
    int fd = ::openat(dirFd, name, O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | (forListing ? O_RDONLY : O_PATH));
    if (fd < 0) {
        out.Reset();
        return ClassifyOpenFailure(dirFd, name, errno);
    }
    out.Reset(fd);
    return ERROR_SUCCESS;
}

DWORD OpenDirectory(const std::string& path, TUniqueFd& out) {
    TUniqueFd parent;
    std::string name;
    if (DWORD e = OpenParentOf(path, parent, name)) {
        out.Reset();
        return e;
    }
    // `parent` must stay open until this call returns, as the name is looked up relative to it.
    return OpenDirectoryAt(parent.Get(), name.c_str(), out);
}

DWORD OpenNamedDirectory(const std::string& path, TUniqueFd& out) {
    CheckMayBlock("open");
    out.Reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return out ? ERROR_SUCCESS : LastWin32Error();
}

void RaiseOpenFileLimit() {
    struct rlimit limit {};
    // A process may raise its soft limit up to the hard one without privileges. If either call
    // fails, the old limit simply stays in force.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace bh
