#pragma once
// What the catalogue reads of its tools' output: the two lines of
// `go env GOCACHE GOMODCACHE`, the package folders of `conda info --json`,
// and the reclaimable sizes of `docker system df --format
// "{{.Type}}|{{.Reclaimable}}"`. Everything else the tools print is ignored.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// The first two lines of go's answer, as printed; nothing when it printed fewer.
struct TGoEnvLines {
    bool Complete = false;
    std::string Cache;
    std::string ModCache;
};
TGoEnvLines ParseGoEnvOutput(const std::string& output);

// The string elements of the member "pkgs_dirs" when the output is one JSON
// object holding it as an array; nothing for any other shape.
std::vector<std::string> ParseCondaPackageFolders(std::string_view output);

// A size as docker prints it ("2.3GB", "12kB", "1.5GiB", "0B", "2.3GB (45%)"):
// the text before the first blank, its unit the first of TB, TiB, GB, GiB,
// MB, MiB, kB, KiB and B it ends with (ASCII case ignored), the number
// before it read with a decimal point and rounded to whole bytes (halves to
// even). False for no unit, no number, a negative or an out-of-range size.
bool TryParseDockerSize(std::string_view text, int64_t& bytes);

struct TDockerReclaimableLine {
    std::string Type; // as printed, trimmed
    int64_t Bytes = 0;
};
// Every line "<type>|<size>" whose size parses to more than 0 bytes, in order.
std::vector<TDockerReclaimableLine> ParseDockerSystemDf(std::string_view output);

} // namespace bh
