/*
 * IIS settings are turned into two lists, log folders and deployed site folders, and these tests
 * check each stage of that. The plain tests give the parser a fake path context, so they need no
 * files. The IisVolumeTest cases write applicationHost.config and redirection.config into a
 * temporary volume and read them through an analysis target. The last test compares paths chosen
 * for review with the configuration as it stands at that moment.
 */
#include "platform/exceptions.h"
#include "storage/consumer_review_list.h"
#include "storage/iis_configuration.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

// Drive C is the volume at "/vol"; %SystemDrive% is "C:".
TIisPathContext FakeContext() {
    TIisPathContext context;
    // Other variables are left as they are, which is how the "%Unknown%" case below reaches the
    // normalizer unexpanded.
    context.Expand = [](std::string_view text) {
        std::string out(text);
        // 13 is the length of "%SystemDrive%". The loop ends because the replacement holds no
        // variable itself.
        for (size_t at; (at = out.find("%SystemDrive%")) != std::string::npos;)
            out.replace(at, 13, "C:");
        return out;
    };
    // Gives one of three answers: a default result for text that is no drive path, OtherDrive
    // without a tree path, or a path below "/vol". For example "C:\shared\images" becomes
    // "/vol/shared/images", and "C:\" becomes "/vol" alone.
    context.MapPath = [](std::string_view path) -> TWindowsMappedPath {
        TWindowsDrivePath parsed;
        if (!ParseWindowsDrivePath(path, parsed))
            return {};
        // Only the upper-case letter is compared. The site that uses "c:\SHARED\images" therefore
        // relies on the parser to return the letter in upper case.
        if (parsed.Letter != 'C')
            return {{}, TWindowsPathPlace::OtherDrive};
        std::string tree = "/vol";
        for (const std::string& name : parsed.Names)
            tree += "/" + name;
        return {tree, TWindowsPathPlace::OnVolume};
    };
    return context;
}

TEST(IisConfigurationTest, NormalizedPaths) {
    const TIisPathContext context = FakeContext();
    struct Case {
        const char* Value;
        bool AllowRoot;
        const char* Result;
    };
    // An empty result means the value cannot be used as a folder. Blanks around the value and
    // backslashes at its end are dropped, but a root keeps one: "C:" becomes "C:\" when roots are
    // allowed and is refused otherwise. The case of the drive letter is kept.
    const Case cases[] = {
        {"  C:\\x\\  ", false, "C:\\x"},
        {"C:", true, "C:\\"},
        {"C:\\", true, "C:\\"},
        {"c:\\\\", true, "c:\\"},
        {"C:\\", false, ""},
        {"C:x", true, ""}, // relative to the drive's current folder
        {"x\\y", true, ""},
        {"..\\site", true, ""},
        {"", true, ""},
        {"%SystemDrive%\\inetpub\\", false, "C:\\inetpub"},
        {"%Unknown%\\a", false, ""},
        {"\\\\srv\\share\\a\\", false, "\\\\srv\\share\\a"},
        {"\\\\srv\\share", true, "\\\\srv\\share\\"},
        {"\\\\srv", true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeIisPath(c.Value, c.AllowRoot, context), c.Result) << c.Value;
    // Characters that no Windows path may hold raise an exception instead of giving an empty
    // result. A relative path costs one entry, but a bad character makes the whole configuration
    // fail, as RefusedConfigurations shows.
    EXPECT_THROW(NormalizeIisPath("C:\\a|b", false, context), EArgumentException);
    // The literal is split because "\x01b" would be read as a single hexadecimal escape.
    EXPECT_THROW(NormalizeIisPath("C:\\a\x01"
                                  "b",
                                  false, context),
                 EArgumentException);
}

TEST(IisConfigurationTest, DeploymentCaptions) {
    // Each row holds the application path, the virtual directory path and the expected caption. A
    // path of "/" adds nothing, and the others are split at their slashes.
    const char* const cases[][3] = {
        {"/", "/", "Main"},
        {"/shop", "/", "Main / shop"},
        {"/", "/images", "Main / images"},
        {"/a/b", "/c", "Main / a / b / c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatIisDeploymentCaption("Main", c[0], c[1]), c[2]);
}

TEST(IisConfigurationTest, Booleans) {
    // The default passed here is the opposite of the expected answer, so the result must come from
    // the text. Case is ignored, and a number other than 0 counts as true.
    EXPECT_TRUE(ReadIisBooleanText("True", false));
    EXPECT_TRUE(ReadIisBooleanText("YES", false));
    EXPECT_TRUE(ReadIisBooleanText("2", false));
    EXPECT_FALSE(ReadIisBooleanText("no", true));
    EXPECT_FALSE(ReadIisBooleanText("0", true));
    // Empty text has no value of its own, so the default decides.
    EXPECT_TRUE(ReadIisBooleanText("", true));
    EXPECT_FALSE(ReadIisBooleanText("", false));
}

// Each site stands for one case of the reader. The siteDefaults follow the sites that need them,
// so a site's folder cannot be settled before the whole section has been seen. The sites inside
// the location element must be ignored, although they have the same shape as the real ones.
const char kSites[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration>
  <system.applicationHost>
    <log centralLogFileMode="Site" />
    <sites>
      <site name="Main" id="1">
        <application path="/">
          <virtualDirectory path="/" physicalPath="%SystemDrive%\inetpub\wwwroot" />
          <virtualDirectory path="/images" physicalPath="C:\shared\images" />
        </application>
        <application path="/shop">
          <virtualDirectory path="/" physicalPath="C:\inetpub\wwwroot\shop\" />
        </application>
        <logFile directory="D:\Logs" />
        <traceFailedRequestsLogging enabled="true" />
      </site>
      <site name="Other" id="2">
        <application path="/"><virtualDirectory path="/" physicalPath="c:\SHARED\images" /></application>
        <application path="/again"><virtualDirectory path="/" physicalPath="C:\shared\images" /></application>
        <logFile logFormat="Custom" />
      </site>
      <site name="Etw" id="3"><logFile logTargetW3C="ETW" /></site>
      <site name="Both" id="4"><logFile logTargetW3C="File,ETW" enabled="yes" /></site>
      <site name="" id="5">
        <application path="/a/b"><virtualDirectory path="/c" physicalPath="relative\path" /></application>
      </site>
      <site name="NoId">
        <application path="/"><virtualDirectory path="/" physicalPath="C:\noid" /></application>
      </site>
      <site name="Root" id="6">
        <application path="/"><virtualDirectory path="/" physicalPath="C:\" /></application>
        <logFile directory="C:\" />
      </site>
      <site name="Same" id="7"><logFile directory="C:\logs" /></site>
      <siteDefaults>
        <logFile directory="%SystemDrive%\logs" />
        <traceFailedRequestsLogging directory="C:\frt" />
      </siteDefaults>
    </sites>
  </system.applicationHost>
  <location path="Main/shop">
    <system.applicationHost>
      <sites><site name="Ignored" id="9"><logFile directory="C:\ignored" /></site></sites>
    </system.applicationHost>
  </location>
</configuration>
)";

TEST(IisConfigurationTest, SitesApplicationsAndLogSettings) {
    std::vector<TIisLogLocation> logs;
    std::vector<TIisDeployedLocation> deployed;
    ASSERT_TRUE(ParseIisApplicationHostConfig(kSites, FakeContext(), logs, deployed));
    struct Log {
        const char* Path;
        const char* Caption;
        TIisLogLocationKind Kind;
    };
    // Sites 4 and 5 take their folder from siteDefaults, site 6 its own below a drive root.
    const Log expected[] = {
        {"D:\\Logs\\W3SVC1", "Main", ilkText}, {"/vol/frt/W3SVC1", "Main failed requests", ilkFailedRequest},
        {"/vol/logs/W3SVC4", "Both", ilkText}, {"/vol/logs/W3SVC5", "IIS site 5", ilkText},
        {"/vol/W3SVC6", "Root", ilkText},      {"/vol/logs/W3SVC7", "Same", ilkText},
    };
    // Stops the test on a mismatch, because the loop uses the index of one list in the other.
    ASSERT_EQ(logs.size(), std::size(expected));
    for (size_t i = 0; i < logs.size(); ++i) {
        EXPECT_EQ(logs[i].Path, expected[i].Path) << i;
        EXPECT_EQ(logs[i].Caption, expected[i].Caption) << i;
        EXPECT_EQ(logs[i].Kind, expected[i].Kind) << i;
    }
    // The relative path of site 5 and the site without an id give no deployed folder.
    ASSERT_EQ(deployed.size(), 4u);
    EXPECT_EQ(deployed[0].Path, "/vol/inetpub/wwwroot");
    EXPECT_EQ(deployed[0].Caption, "Main");
    // Site 2 writes the same folder as "c:\SHARED\images" and "C:\shared\images". They count as
    // one, and the first spelling found is kept.
    EXPECT_EQ(deployed[1].Path, "/vol/shared/images");
    // One folder, two sites: each caption once, joined.
    EXPECT_EQ(deployed[1].Caption, "Main / images, Other, Other / again");
    EXPECT_EQ(deployed[2].Path, "/vol/inetpub/wwwroot/shop");
    EXPECT_EQ(deployed[2].Caption, "Main / shop");
    // A drive root is accepted for site content and maps to the volume itself.
    EXPECT_EQ(deployed[3].Path, "/vol");
    EXPECT_EQ(deployed[3].Caption, "Root");
}

TEST(IisConfigurationTest, CentralLogModes) {
    // Puts the given log section before a site with its own log folder. A central mode that left
    // site logs in place would then show up as an extra entry.
    auto read = [](const std::string& log) {
        const std::string text = "<configuration><system.applicationHost>" + log +
                                 "<sites><site name=\"S\" id=\"1\"><logFile directory=\"C:\\site\" />"
                                 "</site></sites></system.applicationHost></configuration>";
        std::vector<TIisLogLocation> logs;
        std::vector<TIisDeployedLocation> deployed;
        EXPECT_TRUE(ParseIisApplicationHostConfig(text, FakeContext(), logs, deployed)) << log;
        return logs;
    };
    // The central folder is used as it stands, without a W3SVC folder below it.
    auto w3c = read("<log centralLogFileMode=\"CentralW3C\"><centralW3CLogFile directory=\"C:\\central\\\" />"
                    "</log>");
    ASSERT_EQ(w3c.size(), 1u);
    EXPECT_EQ(w3c[0].Path, "/vol/central");
    EXPECT_EQ(w3c[0].Caption, "Central IIS W3C log");
    EXPECT_EQ(w3c[0].Kind, ilkText);
    // No folder is configured here, so the expected path is the built-in default. The mode name is
    // matched without regard to case.
    auto binary = read("<log centralLogFileMode=\"centralbinary\" />");
    ASSERT_EQ(binary.size(), 1u);
    EXPECT_EQ(binary[0].Path, "/vol/inetpub/logs/LogFiles");
    EXPECT_EQ(binary[0].Caption, "Central IIS binary log");
    EXPECT_EQ(binary[0].Kind, ilkBinary);
    // Switching off the central log does not bring the site's own log back.
    EXPECT_TRUE(
        read("<log centralLogFileMode=\"CentralW3C\"><centralW3CLogFile enabled=\"false\" /></log>").empty());
    // A drive root is no log folder.
    EXPECT_TRUE(read("<log centralLogFileMode=\"CentralW3C\"><centralW3CLogFile directory=\"C:\\\" /></log>")
                    .empty());
    // Without a log section the mode is Site.
    auto site = read("");
    ASSERT_EQ(site.size(), 1u);
    EXPECT_EQ(site[0].Path, "/vol/site/W3SVC1");
}

TEST(IisConfigurationTest, RefusedConfigurations) {
    std::vector<TIisLogLocation> logs;
    std::vector<TIisDeployedLocation> deployed;
    // The fourth text is well-formed XML; the "|" in its physicalPath is what makes it fail.
    const char* const texts[] = {
        "",
        "not xml",
        "<other />",
        "<configuration><system.applicationHost><sites><site name=\"a\" id=\"1\"><application path=\"/\">"
        "<virtualDirectory path=\"/\" physicalPath=\"C:\\a|b\" /></application></site></sites>"
        "</system.applicationHost></configuration>",
        "<configuration><unclosed></configuration>",
    };
    for (const char* text : texts) {
        // Puts a leftover entry in the list, so the check below proves that a failed parse clears
        // it.
        logs.push_back({});
        EXPECT_FALSE(ParseIisApplicationHostConfig(text, FakeContext(), logs, deployed)) << text;
        EXPECT_TRUE(logs.empty());
        EXPECT_TRUE(deployed.empty());
    }
    // An empty configuration is read: IIS without sites.
    EXPECT_TRUE(ParseIisApplicationHostConfig("<configuration />", FakeContext(), logs, deployed));
}

// A Windows volume in a folder (drive C, no hives) holding an IIS configuration.
class IisVolumeTest : public ::testing::Test {
protected:
    // Makes the folder only. Each test writes applicationHost.config itself and so decides when
    // IIS counts as installed.
    void SetUp() override { fConfig = fVolume.MakeFolder("Windows/System32/inetsrv/config"); }
    // Each call builds a new target, so a read sees the files as they are now and nothing kept by
    // an earlier target. The file system name "NTFS" is what sets this target apart from the
    // "ext4" one used further down.
    TAnalysisTargetPtr Target() const {
        return TAnalysisTarget::Create(fVolume.Path(), TNameComparison::Exact, {fVolume.Path(), "NTFS"});
    }
    // The folder is pasted into the attribute as it is, so it must not contain quotes or other XML
    // markup. The single site has id 1, hence the W3SVC1 at the end of the expected paths.
    static std::string Config(const std::string& logFolder) {
        return "<configuration><system.applicationHost><sites><site name=\"S\" id=\"1\"><logFile "
               "directory=\"" +
               logFolder + "\" /></site></sites></system.applicationHost></configuration>";
    }
    // Uses EXPECT because the ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    std::vector<TIisLogLocation> Read(bool expected) const {
        std::vector<TIisLogLocation> logs;
        std::vector<TIisDeployedLocation> deployed;
        EXPECT_EQ(ReadIisConfiguration(*Target(), logs, deployed), expected);
        return logs;
    }

    test::TempFolder fVolume;
    std::string fConfig;
};

// The steps share one volume and build on each other, so the files left by one step are the
// starting point of the next.
TEST_F(IisVolumeTest, ReadsTheVolumesConfigurationAndFollowsItsRedirection) {
    // IIS is not installed until applicationHost.config exists.
    Read(false);
    fVolume.WriteFile("Windows/System32/inetsrv/config/applicationHost.config", Config("C:\\Local"));
    std::vector<TIisLogLocation> logs = Read(true);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].Path, fVolume.Path() + "/Local/W3SVC1");

    // Disabled, in UTF-16 with its byte-order mark.
    std::string utf16 = "\xFF\xFE";
    // Each ASCII character is followed by a zero byte, which makes it UTF-16 in little-endian
    // order. The braces matter: with parentheses the character would be taken as a repeat count.
    for (char c : std::string("<configurationRedirection enabled=\"false\" path=\"C:\\Shared\" />"))
        utf16 += std::string{c, '\0'};
    fVolume.WriteFile("Windows/System32/inetsrv/config/redirection.config", utf16);
    logs = Read(true);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].Path, fVolume.Path() + "/Local/W3SVC1");

    // Enabled: the configuration of the shared folder, whose name the volume spells in its own case.
    fVolume.WriteFile("SHARED/config/applicationHost.config", Config("%SystemDrive%\\Shared\\Logs"));
    const std::string redirection = "Windows/System32/inetsrv/config/redirection.config";
    // This file starts with a UTF-8 byte-order mark, and its path ends with a backslash and spells
    // the folder in lower case.
    fVolume.WriteFile(redirection, "\xEF\xBB\xBF<configuration><configurationRedirection enabled=\"true\" "
                                   "path=\"%SystemDrive%\\shared\\config\\\" /></configuration>");
    logs = Read(true);
    ASSERT_EQ(logs.size(), 1u);
    // SHARED is spelled as on disk. Logs and W3SVC1 do not exist there, so they keep the
    // configured form.
    EXPECT_EQ(logs[0].Path, fVolume.Path() + "/SHARED/Logs/W3SVC1");

    // Redirections the volume cannot serve.
    for (const char* path : {"\\\\server\\share\\config", "D:\\config", "C:\\missing", "config"}) {
        // These are a network share, another drive, a folder that does not exist and a relative
        // path. The local applicationHost.config is still present, so a failure here also shows
        // that the reader does not fall back to it.
        fVolume.WriteFile(redirection,
                          std::string("<configurationRedirection enabled=\"true\" path=\"") + path + "\" />");
        Read(false);
    }
    // Redirection is on but names no folder, which is a failure and not the same as having no
    // redirection.
    fVolume.WriteFile(redirection, "<configurationRedirection enabled=\"true\" />");
    Read(false);
    // A redirection file that is a symbolic link or a folder is refused.
    std::filesystem::remove(fVolume / redirection);
    // The link leads to a readable file without a redirection element. Followed, it would count as
    // "no redirection" and the read would succeed.
    test::MakeSymlink(fVolume / "SHARED/config/applicationHost.config", fVolume / redirection);
    Read(false);
    std::filesystem::remove(fVolume / redirection);
    fVolume.MakeFolder(redirection);
    Read(false);
    std::filesystem::remove(fVolume / redirection);
    // With the redirection file gone the local configuration is read again, so the failures above
    // were due to that file alone.
    Read(true);

    // A configuration folder reached through a symbolic link is refused.
    std::filesystem::rename(fVolume / "Windows/System32/inetsrv", fVolume / "inetsrv-elsewhere");
    // The files can still be reached under their old paths, so the link is the only thing that has
    // changed.
    test::MakeSymlink(fVolume / "inetsrv-elsewhere", fVolume / "Windows/System32/inetsrv");
    Read(false);

    // A Linux volume has no IIS.
    std::vector<TIisLogLocation> none;
    EXPECT_FALSE(ReadIisLogLocations(
        *TAnalysisTarget::Create(fVolume.Path(), TNameComparison::Exact, {fVolume.Path(), "ext4"}), none));
}

TEST_F(IisVolumeTest, ReviewPathsMustStillBeConfiguredLogFolders) {
    fVolume.WriteFile("Windows/System32/inetsrv/config/applicationHost.config", Config("C:\\Logs"));
    const std::string configured = fVolume.Path() + "/Logs/W3SVC1";
    // Builds a new target for each call, so the paths are compared with the configuration on disk
    // at that time and not with an earlier reading.
    auto verify = [&](const std::vector<std::string>& paths) {
        return VerifyIisLogReviewPaths(BuildConsumerReviewList(paths, {fVolume.Path() + "/excluded"}),
                                       *Target());
    };
    EXPECT_TRUE(verify({configured}));
    // A slash at the end does not make it a different folder.
    EXPECT_TRUE(verify({configured + "/"}));
    // The parent of a log folder is not a log folder itself, and the configured path beside it
    // does not save the list.
    EXPECT_FALSE(verify({configured, fVolume.Path() + "/Logs"}));
    // An empty list is refused too, so success means that something was confirmed.
    EXPECT_FALSE(verify({}));
    std::filesystem::remove(fVolume / "Windows/System32/inetsrv/config/applicationHost.config");
    // The same path passed before. Without the configuration nothing confirms it any more.
    EXPECT_FALSE(verify({configured}));
}

} // namespace
} // namespace bh
