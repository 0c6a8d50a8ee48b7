// The Disk Clean-up emulation: no file is no installation; the file's
// installation, environment, indirect texts and classes; handlers that
// measure and purge in steps, stop when the callback asks, and remember what
// they purged.

#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/volume_caches.h"
#include "support/emulated_windows.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Records the reports and answers E_ABORT from the report numbered StopAt on.
struct RecordingCallback : IEmptyVolumeCacheCallBack {
    std::vector<std::pair<uint64_t, uint64_t>> Reports;
    std::vector<std::string> Texts;
    // The default is out of reach, so a callback left alone lets the work run to its end.
    size_t StopAt = SIZE_MAX;

    // A scan has no target amount, so the second number of its reports is 0.
    HRESULT ScanProgress(uint64_t used, uint32_t, const std::string& text) override {
        return Report(used, 0, text);
    }
    HRESULT PurgeProgress(uint64_t freed, uint64_t toFree, uint32_t, const std::string& text) override {
        return Report(freed, toFree, text);
    }
    // The report is stored before the count is compared, so the report numbered StopAt is itself
    // answered with E_ABORT. With StopAt 2 the first report gets S_OK and the second E_ABORT, and
    // both are kept.
    HRESULT Report(uint64_t done, uint64_t total, const std::string& text) {
        Reports.emplace_back(done, total);
        Texts.push_back(text);
        return Reports.size() >= StopAt ? E_ABORT : S_OK;
    }
};

TEST(VolumeCachesTest, WithoutItsFileThereIsNoInstallationAndNoHandler) {
    test::EmulatedWindows windows(test::EmulatedWindows::Installation::No);
    TVolumeCacheInstallation installation;
    ASSERT_EQ(LoadVolumeCacheInstallation(installation), ERROR_SUCCESS);
    EXPECT_TRUE(installation.Classes.empty());
    EXPECT_EQ(GetWindowsDirectory(), "");
    EXPECT_EQ(GetWindowsDriveRoot(), "");
    // With no environment to look in, the text comes back as it was, percent signs included.
    EXPECT_EQ(ExpandWindowsEnvironmentStrings("%SystemRoot%\\x"), "%SystemRoot%\\x");
    IEmptyVolumeCachePtr handler;
    EXPECT_EQ(CreateEmptyVolumeCache("{00000000-0000-0000-0000-000000000001}", handler), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(handler, nullptr);

    ForceDirectories(ExtractFileDir(GetVolumeCacheEmulationPath()));
    // A file that is there but breaks off in the middle of its JSON is an error, unlike a missing
    // file, which loads as an empty installation.
    WriteFileBytesAtomic(GetVolumeCacheEmulationPath(), "{\"Classes\": [");
    EXPECT_EQ(LoadVolumeCacheInstallation(installation), ERROR_BADDB);
}

TEST(VolumeCachesTest, TheFileNamesTheInstallationItsTextsAndItsClasses) {
    test::EmulatedWindows windows;
    windows.Setup().IndirectStrings = {{"@%SystemRoot%\\system32\\shell32.dll,-100", "Shell text"}};
    // The value ends in a percent sign to show that replaced text is not scanned again for
    // variables.
    windows.Setup().Environment.push_back({"Comet", "C%"});
    windows.Register("Example", 7);
    windows.Save();
    EXPECT_EQ(GetWindowsDirectory(), windows.WindowsFolder());
    EXPECT_EQ(GetWindowsDriveRoot(), windows.DriveRoot());
    EXPECT_EQ(GetWindowsEnvironmentVariable("localappdata"), windows.LocalAppData());

    // An unknown name stays as written, and its closing percent sign may open the next name: in
    // "%Unknown%SystemRoot%" the text "%Unknown" is kept and "%SystemRoot%" is replaced. A lone or
    // doubled percent sign is left alone.
    struct Case {
        const char* Text;
        std::string Expanded;
    } cases[] = {
        {"%SystemRoot%/System32/cleanmgr", windows.WindowsFolder() + "/System32/cleanmgr"},
        {"%WINDIR%", windows.WindowsFolder()},
        {"%SystemDrive%/x", windows.Drive() + "/x"},
        {"%Unknown%/%comet%", "%Unknown%/C%"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"%Unknown%SystemRoot%", "%Unknown" + windows.WindowsFolder()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandWindowsEnvironmentStrings(c.Text), c.Expanded) << c.Text;

    std::string text;
    // The text was registered under "%SystemRoot%"; the case of the variable's name makes no
    // difference to the lookup.
    EXPECT_TRUE(LoadIndirectString("@%systemroot%\\system32\\shell32.dll,-100", text));
    EXPECT_EQ(text, "Shell text");
    EXPECT_FALSE(LoadIndirectString("@other.dll,-1", text));

    // In turn: nothing at all, no braces, a letter that is no hex digit, a plus sign where a
    // hyphen belongs, and one digit too many.
    for (const char* bad :
         {"", "00000000-0000-0000-0000-000000000001", "{00000000-0000-0000-0000-00000000000G}",
          "{00000000+0000-0000-0000-000000000001}", "{00000000-0000-0000-0000-0000000000011}"}) {
        std::string classId;
        EXPECT_EQ(ClassIdFromString(bad, classId), CO_E_CLASSSTRING) << bad;
    }
    std::string classId;
    ASSERT_EQ(ClassIdFromString("{abcdef00-0000-0000-0000-000000000001}", classId), S_OK);
    // Identifiers come back in upper case, so two spellings of one class compare equal as plain
    // strings.
    EXPECT_EQ(classId, "{ABCDEF00-0000-0000-0000-000000000001}");

    // Codes may be written as "0x..." texts; a class with a bad identifier is left out.
    WriteFileBytesAtomic(GetVolumeCacheEmulationPath(),
                         R"({"WindowsDirectory": "/w", "Classes": [
                               {"ClassId": "{00000000-0000-0000-0000-000000000001}", "PurgeResult": "0x80004005",
                                "SpaceUsed": 18446744073709551615, "Flags": 5},
                               {"ClassId": "nonsense"}]})");
    TVolumeCacheInstallation installation;
    ASSERT_EQ(LoadVolumeCacheInstallation(installation), ERROR_SUCCESS);
    ASSERT_EQ(installation.Classes.size(), 1u);
    EXPECT_EQ(installation.Classes[0].PurgeResult, E_FAIL);
    // 18446744073709551615 is the largest 64-bit unsigned number; it has to be read as an integer,
    // because a double or a signed type could not hold it exactly.
    EXPECT_EQ(installation.Classes[0].SpaceUsed, kVolumeCacheUnknownAmount);
    EXPECT_EQ(installation.Classes[0].Flags, 5u);
    // The file does not mention this setting, so true is its default.
    EXPECT_TRUE(installation.Classes[0].OffersInitializeEx);
}

TEST(VolumeCachesTest, HandlersMeasureAndPurgeInStepsStopWhenAskedAndRememberWhatTheyPurged) {
    test::EmulatedWindows windows;
    TVolumeCacheClass& cache = windows.Register("Example", 1000);
    cache.DisplayName = "Example data";
    cache.Flags = EVCF_HASSETTINGS;
    cache.ScanSteps = 4;
    cache.PurgeSteps = 4;
    cache.PurgeStatus = "Removing";
    cache.DeactivateFlags = EVCF_REMOVEFROMLIST;
    const std::string classId = cache.ClassId;
    windows.Save();

    IEmptyVolumeCachePtr handler;
    ASSERT_EQ(CreateEmptyVolumeCache(LowerCaseAscii(classId), handler), S_OK);
    TRegistryKey key;
    TVolumeCacheTexts texts;
    // The flags go both ways: the user's consent goes in, and the handler's own flags replace it
    // on return.
    uint32_t flags = EVCF_USERCONSENTOBTAINED;
    ASSERT_EQ(handler->InitializeEx(key, windows.Drive(), "Example", texts, flags), S_OK);
    EXPECT_EQ(texts.DisplayName, "Example data");
    EXPECT_EQ(flags, EVCF_HASSETTINGS);

    RecordingCallback scan;
    uint64_t used = 0;
    // 1000 bytes in 4 steps are reported as running totals 250 apart.
    ASSERT_EQ(handler->GetSpaceUsed(used, &scan), S_OK);
    EXPECT_EQ(used, 1000u);
    EXPECT_EQ(scan.Reports,
              (std::vector<std::pair<uint64_t, uint64_t>>{{250, 0}, {500, 0}, {750, 0}, {1000, 0}}));

    // Asked for 600 of 1000; stopped after the second report, with 300 gone.
    RecordingCallback purge;
    purge.StopAt = 2;
    EXPECT_EQ(handler->Purge(600, &purge), E_ABORT);
    // 600 bytes in 4 steps make 150 each. The step whose report is answered with E_ABORT has
    // already been carried out, so 300 are gone and 1000 - 300 = 700 remain.
    EXPECT_EQ(purge.Reports, (std::vector<std::pair<uint64_t, uint64_t>>{{150, 600}, {300, 600}}));
    EXPECT_EQ(purge.Texts.back(), "Removing");
    ASSERT_EQ(handler->GetSpaceUsed(used, nullptr), S_OK);
    EXPECT_EQ(used, 700u);
    // More than there is: what is left goes.
    ASSERT_EQ(handler->Purge(5000, nullptr), S_OK);
    ASSERT_EQ(handler->GetSpaceUsed(used, nullptr), S_OK);
    EXPECT_EQ(used, 0u);
    uint32_t deactivation = 0;
    EXPECT_EQ(handler->Deactivate(deactivation), S_OK);
    EXPECT_EQ(deactivation, EVCF_REMOVEFROMLIST);

    const std::vector<TVolumeCacheCall> calls = GetVolumeCacheCalls();
    // The calls are recorded in order: InitializeEx, then GetSpaceUsed and Purge by turns until
    // the third measurement, then Deactivate. That is 1 + 3 + 2 + 1 = 7, with the first Purge at
    // index 2.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].Call, "InitializeEx");
    // The recorded value is the flags as passed in, not those handed back.
    EXPECT_EQ(calls[0].Value, EVCF_USERCONSENTOBTAINED);
    EXPECT_EQ(calls[2].Call, "Purge");
    EXPECT_EQ(calls[2].Value, 600u);
    EXPECT_EQ(calls[6].Call, "Deactivate");

    // The same handler measures 1000 again after the reset, so the purged amount is not kept in
    // the handler alone.
    ResetVolumeCacheEmulation();
    ASSERT_EQ(handler->GetSpaceUsed(used, nullptr), S_OK);
    EXPECT_EQ(used, 1000u);
}

} // namespace
} // namespace bh
