/*
 * Checks the way from a package manifest to the picture shown for an app. The manifest tests hand
 * text straight to ExtractManifestLogo. The others use a temporary folder as the installed
 * package, so the logo files have to be written there before a lookup runs. Some of them stop at
 * the choice of a file through Select, while those that call Register go on through the registry,
 * the manifest and the logo to pixels or the stock icon.
 */
#include "apps/icons/icon_resolver.h"
#include "apps/icons/package_logo.h"
#include "icons_test_support.h"
#include "support/plain_ui_loop_test.h"

#include <gtest/gtest.h>

namespace bh::test {
namespace {

TEST(ManifestLogoTest, AttributeFirstThenElement) {
    // The attribute wins even where a Logo element comes first in the text, and names match in
    // either case. An empty, blank or unclosed value, or an element with markup inside, is passed
    // over for the next candidate: of the four Logo elements in the fifth case only the last,
    // c.png, is usable.
    const struct {
        const char* Manifest;
        const char* Logo;
    } cases[] = {
        {R"(<Properties><Logo>Assets\StoreLogo.png</Logo></Properties><uap:VisualElements Square44x44Logo = "Assets\Square44x44Logo.png"/>)",
         R"(Assets\Square44x44Logo.png)"},
        {R"(<VisualElements SQUARE44X44LOGO="Images/Small.png"/>)", "Images/Small.png"},
        {"<Properties><LOGO>\n  Assets\\StoreLogo.png \n</logo></Properties>", R"(Assets\StoreLogo.png)"},
        {R"(Square44x44Logo="" <Logo>a.png</Logo>)", "a.png"},
        {"<Logo></Logo><Logo>  </Logo><Logo>b.png<x/></Logo><Logo>c.png</Logo>", "c.png"},
        {R"(Square44x44Logo="unclosed <Logo>d.png</Logo>)", "d.png"},
        {"<Logo>never closed", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractManifestLogo(c.Manifest), c.Logo) << c.Manifest;
}

TEST(ManifestLogoTest, EightMebibytesOfBlanksCostOnlyTheirLength) {
    // A backtracking search of the Logo element is quadratic in such a run.
    const std::string blanks(8 * 1024 * 1024 - 64, ' ');
    // Blanks are tried where a scan could start over: after an opening tag that is never closed,
    // on both sides of a value that must be trimmed, and between an attribute name and its equals
    // sign. With about 8.4 million blanks a quadratic scan would take some 7e13 steps, so a
    // relapse shows up as a test that does not end.
    EXPECT_EQ(ExtractManifestLogo("<Logo>" + blanks), "");
    EXPECT_EQ(ExtractManifestLogo("<Logo>" + blanks + "x.png" + blanks.substr(0, 1000) + "</Logo>"), "x.png");
    EXPECT_EQ(ExtractManifestLogo("Square44x44Logo" + blanks + "= \"y.png\""), "y.png");
}

class PackageLogoTest : public PlainUiLoopTest {
protected:
    // Returns the path of the written file, which the tests compare with the one selected.
    std::string Png(const std::string& relative, int size, QColor color = QColor(200, 40, 40)) {
        return fPackage.WriteFile(relative, EncodeImage(SolidImage(size, size, color), "PNG"));
    }
    std::string Select(const std::string& logo, int32_t size, bool light) {
        return SelectPackageLogoFile(fPackage.Path(), logo, size, light, {});
    }
    // The package registered for the current user, installed in fPackage.
    void Register(const std::string& manifest) {
        // The manifest has to lie in the folder that InstallPath names, because the resolver gets
        // from the registry entry to the logo through it.
        fPackage.WriteFile("AppxManifest.xml", manifest);
        TStorePackageRegistry registry;
        TStorePackage package;
        package.FullName = "Contoso.App_1.0.0.0_x64__abc";
        package.Name = "Contoso.App";
        package.FamilyName = "Contoso.App_abc";
        package.InstallPath = fPackage.Path();
        registry.Packages.push_back(package);
        // ASSERT_EQ needs a function returning void, and a failure leaves only Register; the
        // calling test goes on.
        ASSERT_EQ(SaveStorePackageRegistry(registry), ERROR_SUCCESS);
    }
    TempFolder fPackage;
};

TEST_F(PackageLogoTest, TargetSizeVariantsFollowTheBackground) {
    const std::string plated = Png("Assets/Square44x44Logo.targetsize-32.png", 32);
    const std::string unplated = Png("Assets/Square44x44Logo.targetsize-32_altform-unplated.png", 32);
    const std::string light = Png("Assets/Square44x44Logo.targetsize-32_altform-lightunplated.png", 32);
    Png("Assets/Square44x44Logo.targetsize-48.png", 48);
    // All three 32 pixel files fit the size exactly, so only the background is left to decide
    // between them.
    EXPECT_EQ(Select(R"(Assets\Square44x44Logo.png)", 32, false), unplated);
    EXPECT_EQ(Select(R"(Assets\Square44x44Logo.png)", 32, true), light);
    // 48 pixels: the 48 variant beats every 32 one.
    EXPECT_EQ(Select(R"(Assets\Square44x44Logo.png)", 48, true),
              fPackage / "Assets/Square44x44Logo.targetsize-48.png");
    (void)plated;
}

TEST_F(PackageLogoTest, ScaleVariantsAndTheNamedFile) {
    const std::string scale100 = Png("Images/Logo.scale-100.png", 44);
    Png("Images/Logo.scale-200.png", 88);
    // The nearer size wins, even if it is a little too small: for 48 the 44 pixel file beats the
    // 88 pixel one, and for 80 the 88 pixel file is taken.
    EXPECT_EQ(Select(R"(Images\Logo.png)", 48, false), scale100);
    EXPECT_EQ(Select(R"(Images\Logo.png)", 80, false), fPackage / "Images/Logo.scale-200.png");

    // Without variants the named file itself; a logo elsewhere is searched for.
    const std::string plain = Png("Art/Plain.png", 30);
    EXPECT_EQ(Select(R"(Art\Plain.png)", 32, false), plain);
    const std::string moved = Png("deep/er/Moved.png", 30);
    EXPECT_EQ(Select(R"(Gone\Moved.png)", 32, false), moved);
}

TEST_F(PackageLogoTest, TheLogosFolderHintsAndForwardSlashesGiveNone) {
    // The named folder is missing, so the whole package is searched; the
    // folder's name written with backslashes prefers the file below "Sub".
    Png("Other/Logo.targetsize-32.png", 32);
    // Other and Zeta stand before and after Sub in name order, so neither taking the first nor the
    // last file would give the expected one.
    const std::string sub = Png("Sub/Logo.targetsize-32.png", 32);
    Png("Zeta/Logo.targetsize-32.png", 32);
    EXPECT_EQ(Select(R"(Assets\Sub\Logo.png)", 32, false), sub);
    // With forward slashes the logo is still found, but the equal scores keep
    // the first file of the search, whichever folder that is.
    const std::string found = Select("Assets/Sub/Logo.png", 32, false);
    EXPECT_TRUE(found.ends_with("/Logo.targetsize-32.png")) << found;
    // A different missing folder leads to the same file, which shows that the folder part had no
    // influence.
    EXPECT_EQ(found, SelectPackageLogoFile(fPackage.Path(), "Assets/Nothing/Logo.png", 32, false, {}));
}

TEST_F(PackageLogoTest, ResolvedFromTheManifestOfARegisteredPackage) {
    // StoreLogo.png is never written, so the pixels can only come from the file family named by
    // the attribute.
    Register(R"(<Package><Properties><Logo>Assets\StoreLogo.png</Logo></Properties>)"
             R"(<uap:VisualElements Square44x44Logo="Assets\Square44x44Logo.png"/></Package>)");
    Png("Assets/Square44x44Logo.targetsize-32.png", 32, QColor(20, 120, 220));
    // The package is found by its full name or by its family name, and the latter matches in spite
    // of the different case.
    for (const TInstalledAppIconSource& source :
         {CreatePackageIconSource("Contoso.App_1.0.0.0_x64__abc", "", "Contoso"),
          CreatePackageIconSource("", "contoso.app_ABC", "Contoso")}) {
        TInstalledAppIconDataKind kind = aiidSmartImage;
        std::string data;
        ASSERT_TRUE(ResolveInstalledAppIconData(source, 32, {}, kind, data));
        EXPECT_EQ(kind, aiidPixels);
        ASSERT_EQ(data.size(), 32u * 32 * 4);
        // Pixels take four bytes with blue first, so the middle one starts at (16 * 32 + 16) * 4 =
        // 2112, and 220 is the blue part of the colour written above.
        EXPECT_EQ(uint8_t(data[(16 * 32 + 16) * 4]), 220); // blue of the middle pixel
    }
}

TEST_F(PackageLogoTest, OversizedOrMissingLogosFallBackToTheStockIcon) {
    Register(R"(<Package><Properties><Logo>Assets\Big.png</Logo></Properties></Package>)");
    fPackage.WriteFile("Assets/Big.png", OversizedPng());
    const TInstalledAppIconSource source =
        CreatePackageIconSource("Contoso.App_1.0.0.0_x64__abc", "", "Contoso");
    TInstalledAppIconDataKind kind = aiidSmartImage;
    std::string data;
    // Falling back still counts as success; only the kind tells the caller that the data is an
    // icon file and not pixels.
    ASSERT_TRUE(ResolveInstalledAppIconData(source, 32, {}, kind, data));
    EXPECT_EQ(kind, aiidIcon);
    EXPECT_EQ(ReadIcoImages(data).size(), 1u);
    EXPECT_NE(Log().find("Package manifest logo was unavailable: Contoso.App_1.0.0.0_x64__abc "),
              std::string::npos);
    EXPECT_NE(Log().find("Using the stock application icon for: Contoso"), std::string::npos);

    // No package has this family name, so here the lookup itself fails, before a manifest is read.
    TInstalledAppIconSource unknown = CreatePackageIconSource("", "Nobody_xyz", "Nobody");
    ASSERT_TRUE(ResolveInstalledAppIconData(unknown, 16, {}, kind, data));
    EXPECT_EQ(kind, aiidIcon);
}

TEST_F(PackageLogoTest, NearlyWhiteLogoGetsThePlateOnALightBackground) {
    Register(R"(<Package><Properties><Logo>Assets\White.png</Logo></Properties></Package>)");
    Png("Assets/White.png", 32, QColor(250, 250, 250, 128));
    TInstalledAppIconSource source = CreatePackageIconSource("Contoso.App_1.0.0.0_x64__abc", "", "Contoso");
    // The same file is resolved twice and only LightBackground differs, so a difference in the
    // pixels comes from the plate.
    for (bool light : {true, false}) {
        source.LightBackground = light;
        TInstalledAppIconDataKind kind = aiidSmartImage;
        std::string data;
        ASSERT_TRUE(ResolveInstalledAppIconData(source, 32, {}, kind, data));
        ASSERT_EQ(kind, aiidPixels);
        const size_t middle = (16 * 32 + 16) * 4;
        // On the plate the half-transparent logo becomes opaque and darker; the
        // corner outside the plate keeps the logo's own transparency.
        EXPECT_EQ(uint8_t(data[middle + 3]), light ? 255 : 128) << light;
        // Byte 3 is the alpha of the top left pixel; the tolerance of one leaves room for
        // rounding.
        EXPECT_NEAR(uint8_t(data[3]), 128, 1) << light;
    }
}

} // namespace
} // namespace bh::test
