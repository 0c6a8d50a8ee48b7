#pragma once
// How fast the system disk is, in place of the WinSAT disk score: the disk
// under the root file system is fast when it is not rotational.

#include <string>

namespace bh {

constexpr double kSolidStateDiskScore = 8.0;
constexpr double kRotationalDiskScore = 5.9;
constexpr double kUnknownDiskScore = -1.0;

// The score of a disk by its sysfs folder (/sys/devices/.../block/sda):
// queue/rotational 0 gives kSolidStateDiskScore, 1 kRotationalDiskScore,
// anything else kUnknownDiskScore.
double DiskScoreOfSysfsFolder(const std::string& diskFolder);

// The score of the disk under "/".
double QuerySystemDiskScore();

// True when the path lies on the root file system (the Linux "C:").
bool IsOnRootFileSystem(const std::string& path);

} // namespace bh
