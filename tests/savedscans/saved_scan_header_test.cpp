/*
 * Feeds headers built in memory to the parser of saved scans and checks which ones it refuses,
 * what it reads from several format versions, and that written headers come back unchanged. The
 * bytes come from HeaderFields through MakeHeader, a builder separate from WriteScanHeader, and
 * are read by TSavedScan::GetHeader from a memory stream. Since the writer is also compared with
 * that builder byte for byte, an error made alike in writing and reading would still show. The
 * tests share no state.
 */
#include "foundation/memory_stream.h"
#include "platform/exceptions.h"
#include "savedscans/saved_scan.h"
#include "savedscans/scan_file_builder.h"

#include <functional>
#include <gtest/gtest.h>

namespace bh {
namespace {

using test::HeaderFields;

// A header with room for its records: nothing after it unless given.
std::string Bytes(const HeaderFields& h, size_t padding = 0) {
    // The zeros stand for record data. The parser compares their number with what the counts need
    // at least, so their content does not matter here.
    return test::MakeHeader(h) + std::string(padding, '\0');
}

TEST(SavedScanHeader, RefusedHeaders) {
    struct TCase {
        const char* Name;
        std::function<std::string()> Make;
        std::string Message;
    };
    // Makes a function that builds a header with one thing changed. `change` is captured by copy,
    // because the argument is a temporary that is gone by the time the case runs.
    auto with = [](const std::function<void(HeaderFields&)>& change, size_t padding = 0) {
        return [change, padding] {
            HeaderFields h;
            change(h);
            return Bytes(h, padding);
        };
    };
    const TCase cases[] = {
        {"signature", [] { return std::string("BHKX") + std::string(40, '\0'); },
         "Unexpected scan file signature"},
        {"version 12", with([](HeaderFields& h) { h.Version = 12; }), "Unexpected scan file version: 12"},
        {"version 0", with([](HeaderFields& h) { h.Version = 0; }), "Unexpected scan file version: 0"},
        {"hash size", with([](HeaderFields& h) { h.HashSize = 2; }), "Invalid saved-scan hash size: 2"},
        {"kind", with([](HeaderFields& h) { h.Kind = 2; }), "Invalid saved-scan artifact kind"},
        {"negative", with([](HeaderFields& h) { h.NumFolders = -1; }),
         "Saved scan has negative entry counts. Folders=-1; Files=0."},
        {"overflow", with([](HeaderFields& h) {
             // INT64_MAX + 1 does not fit into 64 bits, so this sum has to be caught before it is
             // used for any further check.
             h.NumFolders = INT64_MAX;
             h.NumFiles = 1;
         }),
         "Saved scan entry count overflow"},
        {"too many", with([](HeaderFields& h) {
             // The sum 2147483648 fits into 64 bits but is one above the largest 32-bit signed
             // number, which is the limit for entries.
             h.NumFolders = 2147483647;
             h.NumFiles = 1;
         }),
         "Saved scan has too many entries for this application: 2147483648."},
        {"exceeds the data",
         with(
             [](HeaderFields& h) {
                 // One folder of at least 20 bytes and two files of at least 11 make 42 bytes, one
                 // more than the 41 that follow.
                 h.NumFolders = 1;
                 h.NumFiles = 2;
             },
             41),
         "Saved scan entry counts exceed the remaining data. Folders=1; Files=2; MinimumRecordBytes=42; "
         "RemainingBytes=41."},
        {"records with paths", with([](HeaderFields& h) {
             // 2147483647 entries are just within the limit on the count, so the check of the room
             // has to refuse them. Files with paths need at least 15 bytes here: 15 times
             // 2147483647 is 32212254705, which must be computed in 64 bits.
             h.Version = 9;
             h.NumFiles = 2147483647;
         }),
         "Saved scan entry counts exceed the remaining data. Folders=0; Files=2147483647; "
         "MinimumRecordBytes=32212254705; RemainingBytes=0."},
        {"short", [] { return std::string("BHKN\x0B\x00", 6); }, "TStreamHelper: reading past EOF"},
    };
    for (const TCase& c : cases) {
        TMemoryStream stream(c.Make());
        // The whole message is compared, so a header refused for another reason than the intended
        // one fails its case.
        try {
            TSavedScan::GetHeader(stream);
            ADD_FAILURE() << c.Name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message) << c.Name;
        }
    }
}

// The lower bound is inclusive: 42 bytes for 1 folder and 2 files pass, where 41 were refused
// above.
TEST(SavedScanHeader, ExactRoomAndDeltasPass) {
    HeaderFields h;
    h.NumFolders = 1;
    h.NumFiles = 2;
    // Hash size 8: files 11 bytes at least, folders 20.
    TMemoryStream exact(Bytes(h, 42));
    EXPECT_EQ(TSavedScan::GetHeader(exact).NumFiles, 2);
    // A delta's counts are those of the rebuilt scan: no room is asked.
    h.Kind = 1;
    // 1000 files would need 11000 bytes in a full scan; here not one byte follows the header.
    h.NumFiles = 1000;
    TMemoryStream delta(Bytes(h));
    EXPECT_EQ(TSavedScan::GetHeader(delta).ArtifactKind, sakDelta);
}

TEST(SavedScanHeader, FieldsOfEachVersion) {
    HeaderFields h;
    // A header this old has no flags, serial number, volume root or hash size. The reader fills in
    // zeros and empty texts, and 8 for the hash size; without flags the keys count as folded.
    h.Version = 3;
    h.RootFolder = "C:\\Data";
    {
        TMemoryStream stream(Bytes(h));
        const TScanHeader header = TSavedScan::GetHeader(stream);
        EXPECT_EQ(header.Version, 3);
        EXPECT_EQ(header.Flags, 0u);
        EXPECT_EQ(header.VolumeSerialNumber, 0u);
        EXPECT_EQ(header.DisplayName, "");
        EXPECT_EQ(header.RootFolder, "C:\\Data");
        EXPECT_EQ(header.VolumeRoot, "");
        EXPECT_EQ(header.HashSize, 8);
        EXPECT_EQ(header.GetPathKeys(), TPathKeys::Folded);
        // The reader stops exactly at the end of the header, where the records would begin.
        EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    }
    // Starts afresh, so nothing set for version 3 carries over. The three ids below differ from
    // one another, so fields read in the wrong order would show.
    h = HeaderFields{};
    h.Version = 8;
    h.Flags = 5;
    h.Serial = 0xCAFE;
    h.DisplayName = u"Vor dem Umzug";
    h.RootFolder = "/srv/données";
    h.VolumeRoot = "/srv/";
    h.HashSize = 5;
    h.ArtifactId = test::GuidOf(1);
    h.Kind = 1;
    h.BaseArtifactId = test::GuidOf(2);
    h.Hint = "base.scan";
    h.ScheduleId = test::GuidOf(3);
    h.ScheduleName = "Nightly";
    TMemoryStream stream(Bytes(h));
    const TScanHeader header = TSavedScan::GetHeader(stream);
    EXPECT_EQ(header.Flags, 5u);
    EXPECT_EQ(header.VolumeSerialNumber, 0xCAFEu);
    EXPECT_EQ(header.DisplayName, "Vor dem Umzug");
    EXPECT_EQ(header.RootFolder, "/srv/données"); // UTF-16 in the file
    EXPECT_EQ(header.VolumeRoot, "/srv/");
    EXPECT_EQ(header.HashSize, 5);
    EXPECT_EQ(header.ArtifactId, test::GuidOf(1));
    EXPECT_EQ(header.ArtifactKind, sakDelta);
    EXPECT_EQ(header.BaseArtifactId, test::GuidOf(2));
    EXPECT_EQ(header.BaseFileNameHint, "base.scan");
    EXPECT_EQ(header.ScheduleId, test::GuidOf(3));
    EXPECT_EQ(header.ScheduleName, "Nightly");
    EXPECT_EQ(header.CreateDate, 45000.25);
    EXPECT_FALSE(header.StoresEntryPaths());
    // Whether paths are stored depends on version and kind together: a delta has them in version
    // 10 but not in 8, a full scan has them in 9 but not in 10.
    h.Version = 10;
    EXPECT_TRUE(TSavedScan::GetHeader(*std::make_unique<TMemoryStream>(Bytes(h))).StoresEntryPaths());
    h.Kind = 0;
    EXPECT_FALSE(TSavedScan::GetHeader(*std::make_unique<TMemoryStream>(Bytes(h))).StoresEntryPaths());
    h.Version = 9;
    EXPECT_TRUE(TSavedScan::GetHeader(*std::make_unique<TMemoryStream>(Bytes(h))).StoresEntryPaths());
}

TEST(SavedScanHeader, WrittenHeadersReadBack) {
    TScanHeader header;
    header.Version = 11;
    header.HashSize = 4;
    header.DisplayName = "Backup";
    header.CreateDate = 45321.5;
    // The byte FF never occurs in valid UTF-8, but a Linux file name may contain it. The root
    // folder has to come back byte for byte, without a detour through a conversion that would
    // replace it.
    header.RootFolder = "/home/anna/\xFF";
    header.VolumeRoot = "/home/";
    header.Flags = kScanFlagKeysKeepCase | kScanFlagScheduled;
    header.VolumeSerialNumber = 77;
    header.ArtifactId = test::GuidOf(9);
    header.ScheduleName = "Weekly";
    TMemoryStream stream;
    WriteScanHeader(stream, header);
    const TScanHeader back = TSavedScan::GetHeader(stream);
    EXPECT_EQ(back.RootFolder, header.RootFolder);
    EXPECT_EQ(back.VolumeRoot, header.VolumeRoot);
    EXPECT_EQ(back.DisplayName, "Backup");
    EXPECT_EQ(back.Flags, header.Flags);
    EXPECT_EQ(back.HashSize, 4);
    EXPECT_EQ(back.ArtifactId, header.ArtifactId);
    EXPECT_EQ(back.ScheduleName, "Weekly");
    EXPECT_EQ(back.CreateDate, 45321.5);
    // The same bytes as the format's own rules give.
    HeaderFields h;
    h.Flags = header.Flags;
    h.Serial = 77;
    h.DisplayName = u"Backup";
    h.CreateDate = 45321.5;
    h.RootFolder = header.RootFolder;
    h.VolumeRoot = "/home/";
    h.HashSize = 4;
    h.ArtifactId = test::GuidOf(9);
    h.ScheduleName = "Weekly";
    EXPECT_EQ(stream.GetBytes(), test::MakeHeader(h));
}

} // namespace
} // namespace bh
