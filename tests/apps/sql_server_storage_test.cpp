/*
 * Checks how SQL Server database files are found and assigned to instances. The first tests cover
 * the parsing of registry paths, startup parameters and the Linux configuration file; the others
 * run the discovery on a scan tree. Discovery collects the folders registered for each instance,
 * takes the database files below them from the tree, and returns rows with their files and
 * amounts. A bad registry path comes back as error text and not as an exception.
 */
#include "apps/sql_server_paths.h"
#include "apps/sql_server_storage.h"
#include "platform/exceptions.h"
#include "reclaimable_test_support.h"
#include "storage/analysis_target.h"
#include "storage/windows_environment.h"
#include "support/hive_builder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using Paths = std::vector<std::string>;
constexpr int64_t MiB = 1024 * 1024;
// Relative to the root of the SOFTWARE hive; the tests put `WOW6432Node\` in front of it for the
// 32-bit view.
const std::string kSql = "Microsoft\\Microsoft SQL Server";

// Keeps the order of the row, so comparing the result also checks how the files are sorted.
Paths FilePaths(const TDatabaseStorageInfo& row) {
    Paths paths;
    for (const auto& file : row.Files)
        paths.push_back(file.Path);
    return paths;
}

TEST(SqlServerPathsTest, RegistryPathsAndParameters) {
    TWindowsEnvironment env;
    env.Set("ProgramFiles", "C:\\Program Files");
    struct Case {
        const char* Text;
        const char* Path;
    };
    // A trailing backslash is dropped except at a drive root, where `C:\` would otherwise become a
    // bare drive letter. A path that is relative, or starts with an unknown variable, gives an
    // empty result.
    const Case cases[] = {
        {"%ProgramFiles%\\Microsoft SQL Server\\MSSQL\\DATA\\",
         "C:\\Program Files\\Microsoft SQL Server\\MSSQL\\DATA"},
        {"  \"C:/Sql/Data/\"  ", "C:\\Sql\\Data"},
        {"\\Data", "\\Data"},
        {"C:\\", "C:\\"},
        {"Data\\Relative", ""},
        {"%Unknown%\\x", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeSqlServerPath(c.Text, env), c.Path) << c.Text;
    // Forbidden characters raise an exception instead of giving an empty path. Quotes around the
    // whole text are removed, but one inside it is an error.
    EXPECT_THROW(NormalizeSqlServerPath("C:\\bad|name", env), EArgumentException);
    EXPECT_THROW(NormalizeSqlServerPath("C:\\a\"b", env), EArgumentException);

    EXPECT_EQ(ParseMasterFileParameter(" -dC:\\Data\\master.mdf", env), "C:\\Data\\master.mdf");
    // The switch may be in capitals and have a blank before its path. `-e` names the error log and
    // not a database file, so it gives nothing, as does a switch without a path.
    EXPECT_EQ(ParseMasterFileParameter("-L %ProgramFiles%\\log.ldf", env), "C:\\Program Files\\log.ldf");
    EXPECT_EQ(ParseMasterFileParameter("-eC:\\Logs\\ERRORLOG", env), "");
    EXPECT_EQ(ParseMasterFileParameter("-d", env), "");
    EXPECT_EQ(ExtractWindowsFolder("C:\\Data\\master.mdf"), "C:\\Data\\");
    for (const char* name : {"a.mdf", "B.NDF", "c.Ldf"})
        EXPECT_TRUE(IsDatabaseFileName(name)) << name;
    // The last extension decides, so `a.mdf.bak` is no database file, and `mdf` without a dot has
    // no extension.
    for (const char* name : {"mdf", "a.mdf.bak", "a.bak", ".md"})
        EXPECT_FALSE(IsDatabaseFileName(name)) << name;
}

TEST(SqlServerPathsTest, FoldersOfMssqlConf) {
    // Data and log entries name folders, while a master file entry gives the folder that holds the
    // file. `/srv/sql/../log` is resolved to `/srv/log`, and the relative log file is skipped.
    EXPECT_EQ(ParseSqlServerConfigFolders("[network]\ntcpport = 1433\n[filelocation]\n"
                                          "defaultdatadir = /srv/sql/data/\ndefaultlogdir=/srv/sql/../log\n"
                                          "masterdatafile = /srv/master/master.mdf\n"
                                          "masterlogfile = relative/mastlog.ldf\n"),
              (Paths{"/srv/sql/data", "/srv/log", "/srv/master"}));
    // The same key outside the `[filelocation]` section has no effect.
    EXPECT_TRUE(ParseSqlServerConfigFolders("defaultdatadir = /srv/x\n").empty());
    EXPECT_TRUE(ParseSqlServerConfigFolders("").empty());
}

// A Windows volume whose SOFTWARE hive registers instances in both views.
class SqlServerVolumeTest : public ::testing::Test {
protected:
    // The files are empty, so they test membership and order but add no bytes. notes.txt has no
    // database extension, and Elsewhere is not registered as a data folder by any test.
    void SetUp() override {
        fVolume.MakeFolder("Windows/System32/config");
        for (const char* file : {"Program Files/Microsoft SQL Server/MSSQL/DATA/app.mdf",
                                 "Program Files/Microsoft SQL Server/MSSQL/DATA/app_log.ldf",
                                 "Program Files/Microsoft SQL Server/MSSQL/DATA/notes.txt",
                                 "SqlLogs/app2.LDF", "MasterData/master.mdf", "MasterData/mastlog.ldf",
                                 "Program Files/Microsoft SQL Server/MSSQL15/DATA/model.mdf",
                                 "Shared/shared.mdf", "Data/a.mdf", "Data/Deep/b.ndf", "Elsewhere/stray.mdf"})
            fVolume.WriteFile(file, "");
    }

    // Each hive needs SystemRoot as well as the SQL Server keys that the caller adds through
    // `fill`, which runs before the commit.
    void WriteSoftware(const std::function<void(test::HiveWriter&)>& fill) {
        test::HiveWriter software(fVolume / "Windows/System32/config/SOFTWARE");
        software.SetString("Microsoft\\Windows NT\\CurrentVersion", "SystemRoot", "C:\\Windows");
        fill(software);
        software.Commit();
    }

    // Builds a new tree and target for each call, so a hive rewritten between two calls is read
    // again. The planted sizes exist in the tree alone; the two files of 1 MiB make a tie that the
    // path must settle.
    std::vector<TDatabaseStorageInfo> Discover(std::string& error) {
        auto root = test::TreeOf(fVolume.Path());
        const std::string v = fVolume.Path();
        test::PlantFile(*root, v + "/Program Files/Microsoft SQL Server/MSSQL/DATA", "big.mdf", 10 * MiB);
        test::PlantFile(*root, v + "/Program Files/Microsoft SQL Server/MSSQL/DATA", "same1.ndf", MiB);
        test::PlantFile(*root, v + "/Program Files/Microsoft SQL Server/MSSQL/DATA", "Same0.ndf", MiB);
        test::PlantFile(*root, v + "/Shared", "shared2.mdf", 3 * MiB);
        test::PlantFile(*root, v + "/Data", "a2.mdf", 30 * MiB);
        test::PlantFile(*root, v + "/Elsewhere", "stray2.mdf", 99 * MiB);
        TAnalysisTargetPtr target =
            TAnalysisTarget::Create(fVolume.Path(), TNameComparison::Exact, {fVolume.Path(), "NTFS"});
        return TDatabaseStorageService::DiscoverSqlServer(root.get(), *target, fVolume.Path(), {}, error);
    }

    test::TempFolder fVolume;
};

TEST_F(SqlServerVolumeTest, InstancesOfBothViewsOwnTheirFiles) {
    WriteSoftware([](test::HiveWriter& h) {
        h.SetString(kSql + "\\Instance Names\\SQL", "MSSQLSERVER", "MSSQL15.MSSQLSERVER");
        h.SetString(kSql + "\\Instance Names\\SQL", "SQLEXPRESS", "MSSQL15.SQLEXPRESS");
        // An empty value and one of the wrong type register no instance, so neither adds a row.
        h.SetString(kSql + "\\Instance Names\\SQL", "EMPTY", "");
        h.SetDword(kSql + "\\Instance Names\\SQL", "DWORD", 5);
        // The 32-bit view repeats an instance in other letter case, which must not make a second
        // row; OLD32 exists in that view alone.
        h.SetString("WOW6432Node\\" + kSql + "\\Instance Names\\SQL", "mssqlserver", "mssql15.mssqlserver");
        h.SetString("WOW6432Node\\" + kSql + "\\Instance Names\\SQL", "OLD32", "MSSQL10.OLD32");
        const std::string main = kSql + "\\MSSQL15.MSSQLSERVER";
        h.SetExpandString(main + "\\MSSQLServer", "DefaultData",
                          "%ProgramFiles%\\Microsoft SQL Server\\MSSQL\\DATA\\");
        h.SetString(main + "\\MSSQLServer", "DefaultLog", "C:/SqlLogs");
        h.SetString(main + "\\MSSQLServer\\Parameters", "SQLArg0", "-dC:\\MasterData\\master.mdf");
        // An error log folder is not a data folder. If it were taken as one, the 99 MiB planted in
        // Elsewhere would appear in a row.
        h.SetString(main + "\\MSSQLServer\\Parameters", "SQLArg1", "-eC:\\Elsewhere\\ERRORLOG");
        h.SetString(main + "\\MSSQLServer\\Parameters", "SQLArg2", "-lC:\\MasterData\\mastlog.ldf");
        // The deeper root is this instance's and comes first in the list.
        h.SetString(main + "\\MSSQLServer\\Parameters", "SQLArg3", "-dC:\\Data\\Deep\\b.ndf");
        // The Setup key sits in the 32-bit view although the instance is named in both, so its
        // values must be read from there too. The file model.mdf is found one level below this
        // root.
        h.SetString("WOW6432Node\\" + main + "\\Setup", "SQLDataRoot",
                    "C:\\Program Files\\Microsoft SQL Server\\MSSQL15");
        const std::string express = kSql + "\\MSSQL15.SQLEXPRESS";
        h.SetString(express + "\\MSSQLServer", "DefaultData", "C:\\Shared");
        h.SetString(express + "\\MSSQLServer", "DefaultLog", "D:\\Logs");
        h.SetString(express + "\\Setup", "SQLPath", "C:\\Data");
        h.SetString(express + "\\MSSQLServer", "DefaultLog", "C:\\Data");
        // SQLEXPRESS registers this folder too, so its files belong to neither and go to the
        // shared row. OLD32 has no other folder and gets no row of its own.
        h.SetString("WOW6432Node\\" + kSql + "\\MSSQL10.OLD32\\MSSQLServer", "DefaultData", "C:\\Shared\\");
    });
    // Starts with text to show that a successful run clears it.
    std::string error = "stale";
    const auto rows = Discover(error);
    EXPECT_EQ(error, "");
    const std::string v = fVolume.Path();
    const std::string data = v + "/Program Files/Microsoft SQL Server/MSSQL/DATA";
    ASSERT_EQ(rows.size(), 3u);
    // C:\Data holds MSSQLSERVER's deeper root and is SQLEXPRESS's own: its files are SQLEXPRESS's.
    EXPECT_EQ(rows[0].InstanceName, "SQLEXPRESS");
    EXPECT_EQ(FilePaths(rows[0]), (Paths{v + "/Data/a2.mdf", v + "/Data/a.mdf"}));
    EXPECT_EQ(rows[0].Amount, 30 * MiB);
    EXPECT_FALSE(rows[0].Shared);
    EXPECT_EQ(rows[1].InstanceName, "MSSQLSERVER");
    // Sorted by size first, then by path for equal sizes: 10 MiB, two files of 1 MiB, then the
    // empty ones. b.ndf lies below both `C:\Data` and `C:\Data\Deep`, and the deeper root decides
    // its owner.
    EXPECT_EQ(FilePaths(rows[1]),
              (Paths{data + "/big.mdf", data + "/Same0.ndf", data + "/same1.ndf", v + "/Data/Deep/b.ndf",
                     v + "/MasterData/master.mdf", v + "/MasterData/mastlog.ldf", data + "/app.mdf",
                     data + "/app_log.ldf", v + "/Program Files/Microsoft SQL Server/MSSQL15/DATA/model.mdf",
                     v + "/SqlLogs/app2.LDF"}));
    // 10 + 1 + 1 MiB; the files on disk add nothing.
    EXPECT_EQ(rows[1].Amount, 12 * MiB);
    EXPECT_EQ(rows[2].InstanceName, "shared registered storage");
    EXPECT_TRUE(rows[2].Shared);
    EXPECT_EQ(FilePaths(rows[2]), (Paths{v + "/Shared/shared2.mdf", v + "/Shared/shared.mdf"}));
    EXPECT_EQ(rows[2].Files[0].Size, 3 * MiB);
    EXPECT_EQ(rows[2].Files[0].AllocatedSize, 3 * MiB);
}

TEST_F(SqlServerVolumeTest, NoServerAnInvalidPathAndCancellation) {
    // The product key without instances is a normal state: no rows and no error.
    WriteSoftware([](test::HiveWriter& h) { h.AddKey(kSql); });
    std::string error;
    EXPECT_TRUE(Discover(error).empty());
    EXPECT_EQ(error, "");

    WriteSoftware([](test::HiveWriter& h) {
        h.SetString(kSql + "\\Instance Names\\SQL", "MSSQLSERVER", "MSSQL15.MSSQLSERVER");
        // The `|` makes the path invalid. The whole result is empty and the error begins with the
        // exception name, which the `rfind` at position 0 tests as a prefix.
        h.SetString(kSql + "\\MSSQL15.MSSQLSERVER\\MSSQLServer", "DefaultData", "C:\\Data|x");
    });
    EXPECT_TRUE(Discover(error).empty());
    EXPECT_EQ(error.rfind("EArgumentException: ", 0), 0u) << error;

    auto root = test::TreeOf(fVolume.Path());
    TAnalysisTargetPtr target =
        TAnalysisTarget::Create(fVolume.Path(), TNameComparison::Exact, {fVolume.Path(), "NTFS"});
    // The hive still holds the bad path, but a cancelled run reports no error and clears the one
    // left by the call before.
    EXPECT_TRUE(TDatabaseStorageService::DiscoverSqlServer(
                    root.get(), *target, fVolume.Path(), [] { return true; }, error)
                    .empty());
    EXPECT_EQ(error, "");
    EXPECT_TRUE(
        TDatabaseStorageService::DiscoverSqlServer(nullptr, *target, fVolume.Path(), {}, error).empty());
}

TEST(SqlServerLinuxTest, TheInstanceOfMssqlConf) {
    test::TempFolder disk;
    for (const char* file : {"sqldata/db.mdf", "sqldata/db_log.ldf", "sqlmaster/master.mdf",
                             "var/opt/mssql/data/default.mdf", "other/x.mdf"})
        disk.WriteFile(file, "");
    // `/` binds tighter than `+`, so the disk paths are joined first and then put into the text.
    const std::string conf = disk.WriteFile("var/opt/mssql/mssql.conf",
                                            "[filelocation]\ndefaultdatadir = " + disk / "sqldata" +
                                                "\nmasterdatafile = " + disk / "sqlmaster/master.mdf\n");
    // Makes the target and tree anew at each call, so the second run sees the rewritten
    // configuration. The locations point into the temporary folder, and the volume root is `/`
    // because the configured paths are absolute paths of this machine.
    auto discover = [&] {
        TLinuxLocations locations;
        locations.SqlServerConfigFile = conf;
        locations.SqlServerDefaultDataFolder = disk / "var/opt/mssql/data";
        TAnalysisTargetPtr target = TAnalysisTarget::Create(
            disk.Path(), TNameComparison::Exact,
            {.VolumeRoot = "/", .FileSystemName = "ext4", .LinuxLocations = locations});
        auto root = test::TreeOf(disk.Path());
        std::string error;
        auto rows = TDatabaseStorageService::DiscoverSqlServer(root.get(), *target, "/", {}, error);
        EXPECT_EQ(error, "");
        return rows;
    };
    auto rows = discover();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].InstanceName, "MSSQLSERVER");
    // The configured folders replace the default one, so default.mdf is left out, as is the
    // unregistered other/x.mdf. The files are empty, yet they still make a row.
    EXPECT_EQ(FilePaths(rows[0]),
              (Paths{disk / "sqldata/db.mdf", disk / "sqldata/db_log.ldf", disk / "sqlmaster/master.mdf"}));
    // Without the file, the default data folder.
    disk.WriteFile("var/opt/mssql/mssql.conf", "[network]\ntcpport = 1433\n");
    // The rewritten file has no `[filelocation]` section, so the default folder is used and the
    // two folders configured before are no longer listed.
    rows = discover();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(FilePaths(rows[0]), Paths{disk / "var/opt/mssql/data/default.mdf"});
}

} // namespace
} // namespace bh
