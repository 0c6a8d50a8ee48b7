#pragma once
// Small file-system helpers of the file-operation tests.

#include <cstdint>
#include <string>

namespace bh::test {

// The entry exists (a dangling symbolic link too).
bool EntryExists(const std::string& path);
void MakeSymlink(const std::string& target, const std::string& linkPath);
// Hands the entry and everything below it to the user and group (links not followed).
void GiveTree(const std::string& path, unsigned uid);
void SetMode(const std::string& path, unsigned mode);
// Sets the last-write time (seconds since 1970) of the entry itself, a link not followed.
void SetModified(const std::string& path, int64_t unixSeconds);
// Writes the file anew with as many bytes as it had and puts its access and
// modification times back, as `cp -p` or `rsync -t` leave a file; returns
// once its change time shows it (the kernel's clock moves in ticks).
void RewriteKeepingSizeAndTimes(const std::string& path);
unsigned ModeOf(const std::string& path);
// The inode of the entry itself, a link not followed; throws when it is missing.
uint64_t InodeOf(const std::string& path);
// The bytes the file system gives the entry (st_blocks), which may exceed what
// was asked for: an extent block, a preallocation.
int64_t AllocatedOf(const std::string& path);
// Returns once a file made now gets a later birth time, in whole
// milliseconds, than any file made before the call. The kernel stamps files
// from a clock that moves in ticks of a few milliseconds, so files made
// within one tick share their time.
// Probes in the temporary folder, which no test watches; returns at once
// where the file system keeps no birth time.
void WaitForALaterBirthTime();

} // namespace bh::test
