/*
 * Turns the details of one saved scan into display text. SavedScanPropertyRows builds the table in
 * its fixed order from the scan's header and file details, using small formatters that give
 * missing dates, ids and schedule names one common wording. The caption and the first row take the
 * name from the same helper, so they agree.
 */
#include "savedscans/saved_scan_properties.h"

#include "foundation/display_time.h"
#include "foundation/size_format.h"
#include "platform/file_system.h"
#include "platform/guid.h"
#include "savedscans/scan_origin.h"

#include <cstdio>

namespace bh {

namespace {

constexpr const char* kNotAvailable = "Not available";

// Eight digits and the terminating NUL take 9 of the 16 bytes, so a 32-bit value is never cut.
std::string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// A date of zero counts as not known and is not formatted.
std::string DateText(TDateTime value) {
    return value == 0 ? kNotAvailable : FormatShortDateLongTime(value);
}

std::string IdText(const TGUID& guid) {
    return guid.IsEmpty() ? kNotAvailable : GuidToString(guid);
}

// Stored paths decide first, whatever the version. Without them, version 9 gives plain "Compact
// hash records" and version 10 adds the readable folder paths.
std::string RecordStorageText(const TScanHeader& h) {
    if (h.StoresEntryPaths())
        return "UTF-8 path in each changed record";
    return h.Version < 10 ? "Compact hash records"
                          : "Compact hash records; up to 1,000 readable folder paths";
}

std::string NameOf(const TScanArtifactDetails& details) {
    return details.Header.DisplayName.empty() ? ExtractFileName(details.Header.FileName)
                                              : details.Header.DisplayName;
}

} // namespace

// Names come in table order, not in order of bit value: automatic and partial together begin
// "Automatic, Incomplete". A value of 0 gives "None (0x00000000)".
std::string FormatScanFlags(uint32_t flags) {
    static constexpr std::pair<uint32_t, const char*> kNames[] = {
        {kScanFlagAutomatic, "Automatic"},
        {kScanFlagScheduled, "Scheduled"},
        {kScanFlagPartial, "Incomplete"},
        {kScanFlagKeysKeepCase, "Exact-case paths"},
        {kScanFlagSerialOfMountFolder, "Mounted-folder serial"}};
    std::string names;
    uint32_t known = 0;
    for (const auto& [bit, name] : kNames) {
        // Gathers every bit of the table, set or not, so that what is left over below is exactly
        // the bits without a name.
        known |= bit;
        if (flags & bit)
            names += (names.empty() ? "" : ", ") + std::string(name);
    }
    // Shows the unnamed bits alone, while the figure in parentheses at the end is the whole value.
    if (const uint32_t other = flags & ~known)
        names += (names.empty() ? "" : ", ") + std::string("Other 0x") + Hex8(other);
    if (names.empty())
        names = "None";
    return names + " (0x" + Hex8(flags) + ")";
}

// For 255 the text is "0x000000FF (255)".
std::string FormatVolumeSerial(uint32_t serial) {
    return "0x" + Hex8(serial) + " (" + std::to_string(serial) + ")";
}

std::string SavedScanPropertiesCaption(const TScanArtifactDetails& details) {
    return NameOf(details) + " - Saved Scan Properties";
}

std::vector<TPropertyRow> SavedScanPropertyRows(const TScanArtifactDetails& details,
                                                const std::string& baseScanDescription) {
    const TScanHeader& h = details.Header;
    // These 18 rows appear for every scan. The texts of the header, such as the volume root, are
    // shown as they are, so a value can be blank. A hash size of 8 reads "8 bytes (64 bits)".
    std::vector<TPropertyRow> rows = {
        {"Name", NameOf(details)},
        {"File", h.FileName},
        {"File size", FormatByteSize(details.FileSize) + " (" + FormatCount(details.FileSize) + " bytes)"},
        {"Recorded", DateText(details.RecordedDate)},
        {"File created", DateText(details.FileCreatedDate)},
        {"File modified", DateText(details.FileModifiedDate)},
        {"Scan type", GetScanOriginText(h)},
        {"Artifact kind", h.ArtifactKind == sakDelta ? "Delta" : "Full"},
        {"Status", IsPartialScan(h) ? "Incomplete" : "Complete"},
        {"Format version", std::to_string(h.Version)},
        {"Hash width", std::to_string(h.HashSize) + " bytes (" + std::to_string(h.HashSize * 8) + " bits)"},
        {"Record storage", RecordStorageText(h)},
        {"Flags", FormatScanFlags(h.Flags)},
        {"Scanned location", h.RootFolder},
        {"Volume root", h.VolumeRoot},
        {"Volume serial", FormatVolumeSerial(h.VolumeSerialNumber)},
        {"Total folders", FormatCount(h.NumFolders)},
        {"Total files", FormatCount(h.NumFiles)},
    };
    // The statistics decide, not the artifact kind: a delta without them is still called "Delta"
    // above but gets none of these 7 rows. An empty base description means that the base scan was
    // not found.
    if (details.HasDeltaStatistics) {
        rows.insert(rows.end(),
                    {
                        {"Delta payload version", std::to_string(details.DeltaPayloadVersion)},
                        {"Changed folder records", FormatCount(details.ChangedFolderCount)},
                        {"Changed file records", FormatCount(details.ChangedFileCount)},
                        {"Deleted entries", FormatCount(details.DeletedEntryCount)},
                        {"Base scan file", h.BaseFileNameHint},
                        {"Base scan status",
                         baseScanDescription.empty() ? "Missing" : "Available - " + baseScanDescription},
                        {"Base artifact ID", IdText(h.BaseArtifactId)},
                    });
    }
    // Added last so that these 3 rows close the table with or without the delta block: 18 + 3 =
    // 21, or 18 + 7 + 3 = 28.
    rows.insert(rows.end(), {
                                {"Artifact ID", IdText(h.ArtifactId)},
                                {"Schedule name", h.ScheduleName.empty() ? kNotAvailable : h.ScheduleName},
                                {"Schedule ID", IdText(h.ScheduleId)},
                            });
    return rows;
}

} // namespace bh
