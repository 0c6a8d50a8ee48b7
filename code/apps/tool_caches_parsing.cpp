/*
 * Turns the printed output of tools into values, and answers unusable output with an empty result,
 * an unset flag or false instead of an error. ParseDockerSystemDf cuts each line at its bar and
 * leaves the amount to TryParseDockerSize, which looks the unit up in a table whose order matters.
 * The go and conda parsers work on their own.
 */
#include "apps/tool_caches_parsing.h"

#include "platform/text.h"
#include "storage/json_settings.h"
#include "storage/line_text.h"

#include <charconv>
#include <cmath>

namespace bh {

namespace {

struct TDockerUnit {
    std::string_view Name;
    double Multiplier;
};

// The first suffix that fits wins, so "B" must stay last: every other unit ends with it, and
// "2.3GB" would otherwise leave "2.3G", which is no number. With this order 12kB gives 12000 and
// 1.5GiB gives 1610612736.
const TDockerUnit kDockerUnits[] = {
    {"TB", 1e12}, {"TiB", 1099511627776.0}, {"GB", 1e9}, {"GiB", 1073741824.0},
    {"MB", 1e6},  {"MiB", 1048576.0},       {"kB", 1e3}, {"KiB", 1024.0},
    {"B", 1.0},
};

bool EndsWithAscii(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && SameTextAscii(text.substr(text.size() - suffix.size()), suffix);
}

} // namespace

TGoEnvLines ParseGoEnvOutput(const std::string& output) {
    const std::vector<std::string> lines = SplitTextLines(output);
    TGoEnvLines result;
    if (lines.size() < 2)
        return result;
    result.Complete = true;
    result.Cache = lines[0];
    result.ModCache = lines[1];
    return result;
}

std::vector<std::string> ParseCondaPackageFolders(std::string_view output) {
    std::vector<std::string> folders;
    const std::optional<nlohmann::json> object = ParseJsonObjects(output, TJsonObjectCount::One);
    if (!object)
        return folders;
    const auto member = object->find("pkgs_dirs");
    if (member == object->end() || !member->is_array())
        return folders;
    for (const auto& element : *member)
        if (element.is_string())
            folders.push_back(element.get<std::string>());
    return folders;
}

bool TryParseDockerSize(std::string_view text, int64_t& bytes) {
    bytes = 0;
    std::string trimmed = Trim(text);
    std::string_view value = trimmed;
    // Cuts off a share such as "(45%)". A blank before the unit loses the unit as well, so "2.3
    // GB" is refused.
    if (const size_t blank = value.find(' '); blank != std::string_view::npos)
        value = value.substr(0, blank);
    const TDockerUnit* unit = nullptr;
    for (const TDockerUnit& candidate : kDockerUnits)
        if (EndsWithAscii(value, candidate.Name)) {
            unit = &candidate;
            break;
        }
    if (!unit)
        return false;
    std::string_view number = value.substr(0, value.size() - unit->Name.size());
    // from_chars takes a leading minus but no plus, so the plus is removed by hand.
    if (!number.empty() && number.front() == '+')
        number.remove_prefix(1);
    double parsed = 0;
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), parsed, std::chars_format::general);
    // The end test refuses leftovers such as the "x" in "1.2x". from_chars also reads "inf" and
    // "nan", which the last test turns away.
    if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
        !std::isfinite(parsed))
        return false;
    // Decimal fractions are seldom exact in binary, so the product is rounded; cutting it off
    // could lose a byte.
    const double scaled = std::nearbyint(parsed * unit->Multiplier);
    // 2^63 is the first value a signed 64-bit number cannot hold.
    if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0)
        return false;
    bytes = static_cast<int64_t>(scaled);
    // A negative size is refused only after it was stored, so `bytes` counts only when the answer
    // is true.
    return bytes >= 0;
}

std::vector<TDockerReclaimableLine> ParseDockerSystemDf(std::string_view output) {
    std::vector<TDockerReclaimableLine> lines;
    for (const std::string& line : SplitTextLines(std::string(output))) {
        const size_t bar = line.find('|');
        if (bar == std::string::npos)
            continue;
        int64_t bytes = 0;
        // "Images|2.3GB (45%)" gives the type "Images" and 2300000000 bytes; a line with "0B"
        // parses but is dropped here.
        if (!TryParseDockerSize(std::string_view(line).substr(bar + 1), bytes) || bytes <= 0)
            continue;
        lines.push_back({Trim(std::string_view(line).substr(0, bar)), bytes});
    }
    return lines;
}

} // namespace bh
