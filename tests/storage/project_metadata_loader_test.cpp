/*
 * Exercises the loader that reads a project file, decodes it, and collects output folders and
 * referenced project paths from its XML. Tests write real files into a temporary folder and, where
 * the scan matters, index it and pass the scanned entry along, so that a file which no longer
 * matches its entry is refused. ReadText covers the access checks and the decoding, while Load
 * adds parsing and the walk over the nodes. Files must be written before the scan if a test wants
 * entries for them.
 */
#include "platform/device_volume_serial.h"
#include "platform/file_status.h"
#include "platform/text.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "storage/project_metadata_loader.h"
#include "storage/storage_test_support.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace bh {
namespace {

namespace fs = std::filesystem;
using TValues = std::vector<std::string>;

// Adds no byte order mark; callers put one in front where they want it.
std::string Utf16(const std::string& text, bool bigEndian) {
    std::string out;
    for (char16_t unit : Utf8ToUtf16(text)) {
        // U+00E9 splits into 00 and E9, written as 00 E9 in big-endian and E9 00 in little-endian
        // order.
        char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

// Mixes the forms the collector has to cope with: padded text, a namespace prefix, an upper-case
// element name, an empty element and CDATA. The expected lists and the total of 16 visited nodes,
// which the cancellation test also relies on, depend on this exact text.
const std::string kProject = R"(<?xml version="1.0" encoding="utf-8"?>
<Project Sdk="Microsoft.NET.Sdk" xmlns:msb="http://schemas.microsoft.com/developer/msbuild/2003">
  <!-- settings -->
  <PropertyGroup>
    <OutputPath>  bin\Release\  </OutputPath>
    <msb:IntermediateOutputPath>obj\x</msb:IntermediateOutputPath>
    <OUTDIR>$(SolutionDir)out</OUTDIR>
    <OutputPath></OutputPath>
    <DCC_DcuOutput><![CDATA[.\$(Platform)\dcu]]></DCC_DcuOutput>
  </PropertyGroup>
  <ItemGroup>
    <ProjectReference Include="..\lib\lib.csproj" />
    <Project Include=" ..\a\a.csproj " Path="p\q.dproj" Other="x" />
    <msb:Projects msb:Include="..\b\b.dproj" />
  </ItemGroup>
</Project>
)";

class ProjectMetadataLoaderTest : public ::testing::Test {
protected:
    // Scans the folder as the program does and returns the root.
    std::unique_ptr<TIndexedRootFolder> Scan(uint32_t serial = 0) {
        // A non-zero serial replaces the real one, which makes the scan look as if it came from
        // another volume.
        TScanTarget target = MakeScanTarget(fFolder.Path());
        if (serial != 0)
            target.SerialNumber = serial;
        auto root = std::make_unique<TIndexedRootFolder>(target);
        root->CheckInitialize();
        return root;
    }

    // Descends one path part per call: "src/app.csproj" looks up "src", then "app.csproj" inside
    // it. A missing part gives null.
    static TIndexedFile* Find(TIndexedFolder* folder, const std::string& relative) {
        size_t slash = relative.find('/');
        TIndexedFile* child = folder->FindChild(relative.substr(0, slash));
        if (slash == std::string::npos || !child || !child->IsFolder())
            return child;
        return Find(child->AsFolder(), relative.substr(slash + 1));
    }

    // The loader gets a plain pointer to the scan, so the scan has to outlive it. With a null scan
    // the error list is empty, and files are then loaded without an entry.
    TProjectMetadataLoader Loader(const TIndexedRootFolder* scan, TReadCancellationCheck isCancelled = {},
                                  bool readsAllowed = true) {
        return TProjectMetadataLoader(
            {.CurrentScan = scan,
             .ScanErrors = scan ? scan->GetFailedFolders() : std::vector<TScanError>{},
             .IsCancelled = std::move(isCancelled),
             .ReadsAllowed = readsAllowed});
    }

    test::TempFolder fFolder;
};

TEST_F(ProjectMetadataLoaderTest, CollectsOutputsAndProjectReferences) {
    fFolder.WriteFile("app/app.csproj", kProject);
    auto root = Scan();
    TIndexedFile* entry = Find(root.get(), "app/app.csproj");
    ASSERT_TRUE(entry);
    std::unique_ptr<TProjectXmlMetadata> metadata;
    // The start value is not zero, so the count below proves that Load sets it and does not add to
    // it.
    int32_t visits = -1;
    EXPECT_TRUE(Loader(root.get()).Load(entry->GetFullPath(), entry, metadata, visits));
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(metadata->Valid);
    // The values come out sorted, not in document order. Element names match in any case and with
    // any prefix, the blanks around "bin\Release\" are trimmed, and the empty OutputPath adds
    // nothing.
    EXPECT_EQ(metadata->OutputValues,
              (TValues{"$(SolutionDir)out", ".\\$(Platform)\\dcu", "bin\\Release\\", "obj\\x"}));
    // Both Include and Path are read from one element, while Other and the ProjectReference are
    // left out. The leading blank of " ..\a\a.csproj " is trimmed.
    EXPECT_EQ(metadata->ProjectPaths, (TValues{"..\\a\\a.csproj", "..\\b\\b.dproj", "p\\q.dproj"}));
    // Elements 11, their non-blank texts 4 (CDATA included) and the comment.
    EXPECT_EQ(visits, 11 + 4 + 1);
}

TEST_F(ProjectMetadataLoaderTest, DecodesEveryEncodingOfProjectFiles) {
    // The accented letters need two bytes each in UTF-8, so a wrong decoding cannot pass by chance
    // as it could with plain ASCII.
    const std::string xml =
        "<Project><PropertyGroup><OutDir>d\xC3\xA9j\xC3\xA0</OutDir></PropertyGroup></Project>";
    // Without a mark the byte order shows only in the content: this file starts with 3C 00, its
    // big-endian twin with 00 3C.
    fFolder.WriteFile("le.csproj", Utf16(xml, false));
    fFolder.WriteFile("le-bom.csproj", "\xFF\xFE" + Utf16(xml, false));
    fFolder.WriteFile("be.csproj", Utf16(xml, true));
    fFolder.WriteFile("be-bom.csproj", "\xFE\xFF" + Utf16(xml, true));
    fFolder.WriteFile("utf8-bom.csproj", "\xEF\xBB\xBF" + xml);
    fFolder.WriteFile("utf8.csproj", xml);
    auto root = Scan();
    auto loader = Loader(root.get());
    for (const char* name :
         {"le.csproj", "le-bom.csproj", "be.csproj", "be-bom.csproj", "utf8-bom.csproj", "utf8.csproj"}) {
        TIndexedFile* entry = Find(root.get(), name);
        std::unique_ptr<TProjectXmlMetadata> metadata;
        int32_t visits = 0;
        EXPECT_TRUE(loader.Load(entry->GetFullPath(), entry, metadata, visits)) << name;
        EXPECT_EQ(metadata->OutputValues, TValues{"d\xC3\xA9j\xC3\xA0"}) << name;
    }
    // The extra byte makes the length odd, so the last UTF-16 unit is incomplete.
    fFolder.WriteFile("odd.csproj", Utf16(xml, false) + "<");
    // The length 4 is needed because the literal contains zero bytes. 00 D8 is the high surrogate
    // D800 in little-endian order, and "<" follows where a low surrogate would have to be.
    fFolder.WriteFile("surrogate.csproj", Utf16("<Project>", false) + std::string("\x00\xD8<\0", 4));
    // E9 opens a sequence of three bytes in UTF-8, but "<" cannot continue it.
    fFolder.WriteFile("latin1.csproj", "<Project><OutDir>caf\xE9</OutDir></Project>");
    fFolder.WriteFile("empty.csproj", "");
    // Starts filled, so that a refused read has to clear it.
    std::string text = "stale";
    for (const char* name : {"odd.csproj", "surrogate.csproj", "latin1.csproj"}) {
        EXPECT_FALSE(loader.ReadText(fFolder / name, text, nullptr)) << name;
        EXPECT_EQ(text, "");
    }
    // An empty file can be read but is no document: Load fails, yet still hands back metadata,
    // marked as not valid.
    EXPECT_TRUE(loader.ReadText(fFolder / "empty.csproj", text, nullptr));
    std::unique_ptr<TProjectXmlMetadata> metadata;
    int32_t visits = 0;
    EXPECT_FALSE(loader.Load(fFolder / "empty.csproj", nullptr, metadata, visits));
    ASSERT_TRUE(metadata);
    EXPECT_FALSE(metadata->Valid);
}

TEST_F(ProjectMetadataLoaderTest, DocumentTypesAreNeverParsed) {
    auto loader = Loader(nullptr);
    struct TCase {
        std::string Name, Text;
        bool Loaded;
    };
    // The word is refused in any case and in any place, even inside a comment or CDATA where XML
    // gives it no meaning. An unknown entity alone does not stop the load. The last three rows
    // fail as malformed documents.
    for (const TCase& c : {
             TCase{"upper.csproj",
                   "<!DOCTYPE Project [<!ENTITY x SYSTEM "
                   "\"file:///etc/passwd\">]><Project><OutDir>&x;</OutDir></Project>",
                   false},
             TCase{"comment.csproj", "<Project><!-- <!doctype x> --><OutDir>o</OutDir></Project>", false},
             TCase{"mixed.csproj", "<Project><OutDir><![CDATA[<!DocType]]></OutDir></Project>", false},
             TCase{"entity.csproj", "<Project><OutDir>&unknown;</OutDir></Project>", true},
             TCase{"two-roots.csproj", "<Project/><Project/>", false},
             TCase{"text-root.csproj", "just text", false},
             TCase{"unclosed.csproj", "<Project><OutDir>o</OutDir>", false},
         }) {
        std::unique_ptr<TProjectXmlMetadata> metadata;
        int32_t visits = -1;
        EXPECT_EQ(loader.Load(fFolder.WriteFile(c.Name, c.Text), nullptr, metadata, visits), c.Loaded)
            << c.Name;
        // Metadata is set on failure too, so a caller can look at Valid after either result.
        ASSERT_TRUE(metadata) << c.Name;
        EXPECT_EQ(metadata->Valid, c.Loaded) << c.Name;
        if (!c.Loaded) {
            EXPECT_TRUE(metadata->OutputValues.empty()) << c.Name;
        }
    }
}

TEST_F(ProjectMetadataLoaderTest, OutputElementsWithCommentsOrChildren) {
    auto loader = Loader(nullptr);
    std::unique_ptr<TProjectXmlMetadata> metadata;
    int32_t visits = 0;
    // The text on both sides of a comment is joined, so "bin\" and "Debug" give one value. An
    // element with a child element or with nothing but blanks and a comment gives none.
    EXPECT_TRUE(loader.Load(fFolder.WriteFile("c.csproj",
                                              "<Project><PropertyGroup>"
                                              "<OutputPath>bin\\<!-- the configuration -->Debug</OutputPath>"
                                              "<IntDir><Child>x</Child></IntDir>"
                                              "<OutDir>  <!-- only a comment -->  </OutDir>"
                                              "</PropertyGroup></Project>"),
                            nullptr, metadata, visits));
    EXPECT_TRUE(metadata->Valid);
    EXPECT_EQ(metadata->OutputValues, TValues{"bin\\Debug"});
}

TEST_F(ProjectMetadataLoaderTest, AFileChangedAfterTheScanIsRefused) {
    std::string path = fFolder.WriteFile("app.csproj", kProject);
    fFolder.WriteFile("same-size.csproj", kProject);
    auto root = Scan();
    // The entries keep the size and write time of the scan, so they must be fetched from a scan
    // made before the files change.
    TIndexedFile* entry = Find(root.get(), "app.csproj");
    TIndexedFile* sameSize = Find(root.get(), "same-size.csproj");
    auto loader = Loader(root.get());
    std::string text;
    ASSERT_TRUE(loader.ReadText(path, text, entry));
    EXPECT_EQ(text, kProject);

    // The temporary stream closes at the end of the statement, so the longer file is on disk
    // before Load looks at it.
    std::ofstream(path, std::ios::app) << "<!-- more -->";
    std::unique_ptr<TProjectXmlMetadata> metadata;
    int32_t visits = 0;
    EXPECT_FALSE(loader.Load(path, entry, metadata, visits)) << "other size";
    EXPECT_FALSE(metadata->Valid);
    EXPECT_TRUE(loader.Load(path, nullptr, metadata, visits)) << "without an entry any readable file goes";

    // Only the time moves here, which shows that an equal size is not enough.
    fs::last_write_time(fFolder / "same-size.csproj",
                        fs::last_write_time(fFolder / "same-size.csproj") + std::chrono::seconds(5));
    EXPECT_FALSE(loader.ReadText(fFolder / "same-size.csproj", text, sameSize)) << "other last-write time";
    EXPECT_EQ(text, "");

    fs::remove(fFolder / "same-size.csproj");
    // The target is a regular file that was just loaded, and no entry is passed, so the link
    // itself is the only reason to refuse.
    test::MakeSymlink(path, fFolder / "same-size.csproj");
    EXPECT_FALSE(loader.ReadText(fFolder / "same-size.csproj", text, nullptr)) << "a link";
    fs::remove(fFolder / "same-size.csproj");
    // Opening a FIFO for reading normally blocks until a writer comes, so a loader that did not
    // refuse it could hang the test.
    test::MakeFifo(fFolder / "same-size.csproj");
    EXPECT_FALSE(loader.ReadText(fFolder / "same-size.csproj", text, nullptr)) << "a FIFO";
}

TEST_F(ProjectMetadataLoaderTest, TheEntryMustStillBeTheScannedFile) {
    std::string path = fFolder.WriteFile("src/app.csproj", kProject);
    fFolder.WriteFile("other/app.csproj", kProject);
    auto root = Scan();
    TIndexedFile* entry = Find(root.get(), "src/app.csproj");
    std::string text;
    EXPECT_TRUE(Loader(root.get()).ReadText(path, text, entry));
    // Name and content are the same as those of the entry, so the path has to be compared in full.
    EXPECT_FALSE(Loader(root.get()).ReadText(fFolder / "other/app.csproj", text, entry)) << "another path";
    EXPECT_FALSE(Loader(root.get(), {}, false).ReadText(path, text, entry)) << "reads not allowed";
    EXPECT_FALSE(Loader(root.get(), {}, false).ReadText(path, text, nullptr)) << "reads not allowed";
    EXPECT_FALSE(Loader(root.get(), [] { return true; }).ReadText(path, text, entry)) << "cancelled";

    // The serial belongs to the scan, so it only matters together with an entry; the same path
    // without one is still read.
    auto otherVolume = Scan(0x1234);
    TIndexedFile* otherEntry = Find(otherVolume.get(), "src/app.csproj");
    EXPECT_FALSE(Loader(otherVolume.get()).ReadText(path, text, otherEntry)) << "another volume's serial";
    EXPECT_TRUE(Loader(otherVolume.get()).ReadText(path, text, nullptr));

    // CurrentScan stays null here, so a test that passes an entry has to set it afterwards.
    auto errors = [](std::string fileName) {
        TProjectMetadataLoaderOptions options;
        TScanError error;
        error.FileName = std::move(fileName);
        options.ScanErrors.push_back(error);
        options.ReadsAllowed = true;
        return options;
    };
    TProjectMetadataLoaderOptions failedFile = errors(path);
    failedFile.CurrentScan = root.get();
    EXPECT_FALSE(TProjectMetadataLoader(failedFile).ReadText(path, text, entry)) << "a failed entry";
    // An error counts for its own path and for the folders above it. Whole path parts are
    // compared, so "src/deep" is not hit by "src/deeper/" although it is a prefix of the string.
    TProjectMetadataLoader below(errors(fFolder / "src/deeper/"));
    EXPECT_TRUE(below.IsRecordedScanError(fFolder / "src")) << "an error below the path";
    EXPECT_TRUE(below.IsRecordedScanError(fFolder / "src/deeper/"));
    EXPECT_FALSE(below.IsRecordedScanError(fFolder / "src/deep"));
    EXPECT_FALSE(below.IsRecordedScanError(fFolder / "src/deeper/x")) << "above the path does not count";
    // The root already ends in a slash, so "/x" must count as below it without a second slash
    // being added.
    TProjectMetadataLoader rootError(errors("/x"));
    EXPECT_TRUE(rootError.IsRecordedScanError("/"));
}

TEST_F(ProjectMetadataLoaderTest, SizeLimitAndCancelledWalks) {
    auto loader = Loader(nullptr);
    std::string text;
    std::string big = fFolder.WriteFile("big.csproj", "<Project/>");
    // The file is extended with zero bytes, so only ReadText is used on it. The limit itself is
    // still accepted and one byte more is refused.
    fs::resize_file(big, TProjectMetadataLoader::kMaximumProjectFileSize + 1);
    EXPECT_FALSE(loader.ReadText(big, text, nullptr));
    fs::resize_file(big, TProjectMetadataLoader::kMaximumProjectFileSize);
    EXPECT_TRUE(loader.ReadText(big, text, nullptr));

    std::string path = fFolder.WriteFile("app.csproj", kProject);
    int checks = 0;
    // The first eight checks pass and the ninth cancels. The walk must therefore have begun, but
    // must end before the 16 nodes that the full document has.
    auto cancelling = Loader(nullptr, [&] { return ++checks > 8; });
    std::unique_ptr<TProjectXmlMetadata> metadata;
    int32_t visits = 0;
    EXPECT_FALSE(cancelling.Load(path, nullptr, metadata, visits));
    EXPECT_FALSE(metadata->Valid);
    EXPECT_GT(visits, 0);
    EXPECT_LT(visits, 16);

    // Any depth is walked without recursion.
    std::string deep;
    for (int i = 0; i < 50000; ++i)
        deep += "<a>";
    deep += "<OutDir>deep</OutDir>";
    for (int i = 0; i < 50000; ++i)
        deep += "</a>";
    EXPECT_TRUE(loader.Load(fFolder.WriteFile("deep.csproj", deep), nullptr, metadata, visits));
    EXPECT_EQ(metadata->OutputValues, TValues{"deep"});
    // The 50,000 nested elements, plus OutDir and its text.
    EXPECT_EQ(visits, 50000 + 2);
}

} // namespace
} // namespace bh
