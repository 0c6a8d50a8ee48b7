/*
 * Runs real child processes to check how programs are found, started, bounded, elevated and asked
 * to open files or links. Most tests put small bash scripts first on PATH under the names of the
 * desktop tools; a script either records its arguments in a file or ends with a chosen exit code,
 * and the test compares that with what the call returned. Detached tools are not waited for by the
 * caller, so their records are polled for. Cases that change owner or user need root and are
 * skipped otherwise.
 */
#include "platform/acting_user.h"
#include "platform/captured_process.h"
#include "platform/desktop_shell.h"
#include "platform/elevation.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/process_spawn.h"
#include "support/as_nobody.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

// A folder of fake tools first on PATH; each tool records its arguments.
class FakeToolsTest : public ::testing::Test {
protected:
    test::TempFolder fTools;
    // Built from the path of fTools, so it has to be declared after it. The relative entry is
    // there for the lookup test, which expects it to be left out.
    test::ScopedEnv fPath{"PATH", fTools.Path() + ":relative/bin:/usr/bin:/bin"};

    std::string AddTool(const std::string& name, const std::string& body) {
        // Calling this again with the same name puts a new script in place of the old, which tests
        // use to change a tool's behaviour midway.
        std::string path = fTools.WriteFile(name, "#!/bin/bash\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // Writes its arguments, one a line, to "<name>.args" (complete or not at all).
    std::string RecordingTool(const std::string& name, int exitCode = 0) {
        // The record is moved into place before the script exits, so a tool told to fail still
        // leaves its arguments.
        std::string out = fTools / (name + ".args");
        return AddTool(name, "printf '%s\\n' \"$@\" > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out +
                                 "'\nexit " + std::to_string(exitCode));
    }
    // A file that a detached process writes, once it is there.
    static std::string WaitForFile(const std::string& path) {
        for (int i = 0; i < 500 && !FileExists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReadFileBytes(path).value_or("<none>");
    }
    std::string Recorded(const std::string& name) { return WaitForFile(fTools / (name + ".args")); }
};

TEST_F(FakeToolsTest, LooksUpToolsInAbsolutePathFoldersOnly) {
    auto folders = GetSearchPathDirectories();
    // "relative/bin" is dropped: it would mean another folder whenever the working folder changes.
    EXPECT_EQ(folders, (std::vector<std::string>{fTools.Path(), "/usr/bin", "/bin"}));
    std::string tool = RecordingTool("mytool");
    fTools.WriteFile("not-executable", "data");
    EXPECT_EQ(FindExecutableInPath("mytool"), tool);
    EXPECT_EQ(FindExecutableInPath("not-executable"), "");
    EXPECT_EQ(FindExecutableInPath("no-such-tool-here"), "");
}

TEST_F(FakeToolsTest, StartsWithAnArgumentVectorAndReportsFailures) {
    std::string tool = RecordingTool("echoer");
    // The words reach the program as they are. A shell on the way would split the first, expand
    // the second and run the third as a command.
    ASSERT_EQ(SpawnDetached({tool, "two words", "$HOME", "; rm -rf x"}), ERROR_SUCCESS);
    EXPECT_EQ(Recorded("echoer"), "two words\n$HOME\n; rm -rf x\n");

    int pid = 0;
    ASSERT_EQ(StartProcess({AddTool("exit7", "exit 7")}, TSpawnOptions{}, pid), ERROR_SUCCESS);
    EXPECT_EQ(WaitForProcessExit(pid), 7);
    // A program that cannot be run is the error of the start itself, not an exit code to be read
    // later.
    EXPECT_EQ(StartProcess({fTools / "missing"}, TSpawnOptions{}, pid), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(StartProcess({}, TSpawnOptions{}, pid), ERROR_INVALID_PARAMETER);
}

TEST_F(FakeToolsTest, OutputGoesToItsFileButNeverThroughALink) {
    std::string tool = AddTool("talker", "echo said");
    int pid = 0;
    TSpawnOptions options;
    options.OutputFile = fTools / "out.txt";
    ASSERT_EQ(StartProcess({tool}, options, pid), ERROR_SUCCESS);
    EXPECT_EQ(WaitForProcessExit(pid), 0);
    EXPECT_EQ(ReadFileBytes(options.OutputFile).value_or(""), "said\n");

    std::string victim = fTools.WriteFile("victim.txt", "keep");
    options.OutputFile = fTools / "link.txt";
    ASSERT_EQ(::symlink(victim.c_str(), options.OutputFile.c_str()), 0);
    // Refusing to start and starting without the file are both accepted. After a start the child
    // is waited for, so anything it wrote would be in the file by the time it is read.
    if (StartProcess({tool}, options, pid) == ERROR_SUCCESS)
        WaitForProcessExit(pid);
    EXPECT_EQ(ReadFileBytes(victim).value_or(""), "keep");
}

TEST_F(FakeToolsTest, SetsVariablesOverOursAndAWorkingFolder) {
    test::ScopedEnv kept("BH_TEST_KEPT", "ours");
    test::ScopedEnv replaced("BH_TEST_REPLACED", "old");
    std::string tool = AddTool("env-teller", "echo \"$BH_TEST_KEPT $BH_TEST_REPLACED $BH_TEST_NEW $(pwd)\"");
    int pid = 0;
    TSpawnOptions options;
    // The child's environment is ours with these laid over it: one variable kept, one replaced,
    // one added. The value "x=y" shows that a second equals sign stays part of the value.
    options.Environment = {{"BH_TEST_REPLACED", "new"}, {"BH_TEST_NEW", "x=y"}};
    options.WorkingDirectory = "/";
    options.OutputFile = fTools / "env.txt";
    ASSERT_EQ(StartProcess({tool}, options, pid), ERROR_SUCCESS);
    EXPECT_EQ(WaitForProcessExit(pid), 0);
    EXPECT_EQ(ReadFileBytes(options.OutputFile).value_or(""), "ours new x=y /\n");
}

// Root starts a program as another user: the child drops to the user's
// groups, gid and uid before the program runs, with only the environment
// given, and a step that fails is the start's error.
TEST_F(FakeToolsTest, StartsAsAnotherUserWithOnlyTheGivenEnvironment) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root starts programs as another user";
    test::ScopedEnv ours("BH_TEST_OURS", "secret");
    ::chmod(fTools.Path().c_str(), 0755);
    // ${BH_TEST_OURS-unset} prints "unset" only when the variable does not exist, so an empty
    // leftover would show as well.
    std::string tool =
        AddTool("who", "echo \"$(id -u) $(id -g) $(id -G) $(pwd) $HOME ${BH_TEST_OURS-unset}\"");
    TSpawnOptions options;
    options.RunAs = TProcessIdentity{.Uid = 65534, .Gid = 65534, .Groups = {65534}};
    // Without this the given variables would be laid over ours and BH_TEST_OURS would reach the
    // other user's program.
    options.OwnEnvironmentOnly = true;
    options.Environment = {{"HOME", "/nonexistent"}, {"PATH", "/usr/bin:/bin"}};
    options.WorkingDirectory = "/";
    // The folder belongs to root with mode 0755, so user 65534 could not create a file in it: the
    // output has to be opened before the drop.
    options.OutputFile = fTools / "who.txt";
    int pid = 0;
    ASSERT_EQ(StartProcess({tool}, options, pid), ERROR_SUCCESS);
    EXPECT_EQ(WaitForProcessExit(pid), 0);
    EXPECT_EQ(ReadFileBytes(options.OutputFile).value_or(""), "65534 65534 65534 / /nonexistent unset\n");

    // A working folder the user may not enter: it is entered after the drop, so the start fails.
    test::TempFolder closed;
    ::chmod(closed.Path().c_str(), 0700);
    options.WorkingDirectory = closed.Path();
    // Root may enter a 0700 folder, so access can be denied here only to the user dropped to.
    EXPECT_EQ(StartProcess({tool}, options, pid), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    options.WorkingDirectory = "/";
    EXPECT_EQ(StartProcess({fTools / "missing"}, options, pid), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FakeToolsTest, OpensFilesWithXdgOpen) {
    RecordingTool("xdg-open");
    ASSERT_EQ(OpenWithDefaultApplication("/data/My File.txt"), ERROR_SUCCESS);
    EXPECT_EQ(Recorded("xdg-open"), "/data/My File.txt\n");
}

TEST_F(FakeToolsTest, ShowsItemsAndTheirPropertiesOverDBusElseOpensTheFolder) {
    // Slashes stay, and bytes outside the plain set become % and two hex digits: a space %20, a
    // comma %2C, and the two UTF-8 bytes of the accented letter %C3%A9. The comma matters because
    // dbus-send separates array elements with it.
    EXPECT_EQ(FileUriOf("/a b/c,d/\xC3\xA9.txt"), "file:///a%20b/c%2Cd/%C3%A9.txt");

    RecordingTool("dbus-send");
    RecordingTool("xdg-open");
    ASSERT_EQ(ShowInFileManager("/data/a,b.txt"), ERROR_SUCCESS);
    std::string call = Recorded("dbus-send");
    // The recorder ends each argument with a newline, so the newline in the search text proves
    // that the argument stops there.
    EXPECT_NE(call.find("org.freedesktop.FileManager1.ShowItems\n"), std::string::npos) << call;
    EXPECT_NE(call.find("array:string:file:///data/a%2Cb.txt\n"), std::string::npos) << call;

    // Properties are asked of the file manager the same way.
    RecordingTool("dbus-send");
    ASSERT_EQ(ShowItemPropertiesInFileManager("/data/b.txt"), ERROR_SUCCESS);
    call = Recorded("dbus-send");
    EXPECT_NE(call.find("org.freedesktop.FileManager1.ShowItemProperties\n"), std::string::npos) << call;
    EXPECT_NE(call.find("array:string:file:///data/b.txt\n"), std::string::npos) << call;

    RecordingTool("dbus-send", 1); // no file manager answers
    // The exit code 1 of dbus-send leads to the second way: xdg-open gets the folder, /data/sub,
    // and not the item. The call as a whole still succeeds.
    ASSERT_EQ(ShowInFileManager("/data/sub/a.txt"), ERROR_SUCCESS);
    EXPECT_EQ(Recorded("xdg-open"), "/data/sub\n");
    RecordingTool("xdg-open");
    ASSERT_EQ(ShowItemPropertiesInFileManager("/data/sub/b.txt"), ERROR_SUCCESS);
    EXPECT_EQ(Recorded("xdg-open"), "/data/sub\n");
}

TEST_F(FakeToolsTest, RunElevatedReadsPkexecOutcome) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "stand-ins for pkexec are taken only when root owns them";
    test::ScopedEnv display{"DISPLAY", ":7"};
    // The setting outlives this call and is shared with later tests, so TRestore puts the default
    // back on every way out, a failed ASSERT included.
    SetElevationPrograms({.Pkexec = fTools / "pkexec"});
    struct TRestore {
        ~TRestore() { SetElevationPrograms({}); }
    } restore;
    // pkexec exits with 126 when the user dismisses the dialog and with 127 when authorisation
    // fails. The two are kept apart: a cancel is the user's choice, not a denial.
    AddTool("pkexec", "exit 126");
    EXPECT_EQ(RunElevated("/usr/bin/true", {}), ERROR_CANCELLED);
    AddTool("pkexec", "exit 127");
    EXPECT_EQ(RunElevated("/usr/bin/true", {}), ERROR_ACCESS_DENIED);

    // Like pkexec: once authorised, descriptors above 2 close on exec, and the
    // program replaces it. It keeps running after the call returns.
    AddTool("pkexec", "for fd in /proc/$$/fd/*; do n=${fd##*/}; [ \"$n\" -gt 2 ] && [ \"$n\" -ne 255 ] && "
                      "eval \"exec $n>&-\"; done\nexec \"$@\"");
    std::string marker = fTools / "started";
    // The script writes its own pid and then replaces itself with sleep, which keeps that pid, so
    // the number in the marker can be used to end it.
    std::string program = AddTool("program", "echo \"$$ $DISPLAY $1\" > '" + marker + ".tmp' && mv '" +
                                                 marker + ".tmp' '" + marker + "'\nexec sleep 5");
    ASSERT_EQ(RunElevated(program, {"arg one"}), ERROR_SUCCESS);
    std::string started = WaitForFile(marker);
    // The marker reads "<pid> :7 arg one"; the text from the first space on is compared, as the
    // pid differs from run to run.
    ASSERT_EQ(started.substr(started.find(' ')), " :7 arg one\n");
    ::kill(std::stoi(started), SIGTERM);

    ::unlink((fTools / "pkexec").c_str());
    EXPECT_EQ(RunElevated(program, {}), ERROR_FILE_NOT_FOUND);
}

// pkexec and env are taken from their system places, never from PATH: a
// folder on PATH that someone else can write must not choose what runs with
// the user's password.
TEST_F(FakeToolsTest, ElevationNeverTakesItsProgramsFromPath) {
    AddTool("pkexec", "exit 0");
    AddTool("env", "exit 0");
    const std::vector<std::string> argv = BuildElevatedCommand("/opt/brenhavel", {"x"});
    // The command may come back empty, and then there are no program paths to compare.
    if (!argv.empty()) {
        EXPECT_EQ(argv[0], "/usr/bin/pkexec");
        EXPECT_EQ(argv[1], "/usr/bin/env");
    }
}

// As root a program found through PATH must be one that only root can
// change: folders of another user, or open to anybody, are passed over.
TEST_F(FakeToolsTest, AsRootOnlyProgramsThatOnlyRootCanChangeAreFound) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "checks what root may run";
    struct Folder {
        const char* Name;
        unsigned Owner;
        unsigned Mode;
    };
    std::string path;
    // The two folders to be passed over come before the good one, so a lookup that takes the first
    // match would return another-users/helper. In "open" the helper belongs to root, yet mode 0777
    // on the folder lets anybody put another file in its place.
    for (const Folder& f : {Folder{"another-users", test::kNobodyId, 0755}, Folder{"open", 0, 0777},
                            Folder{"trusted", 0, 0755}}) {
        const std::string folder = fTools.MakeFolder(f.Name);
        const std::string helper = fTools.WriteFile(std::string(f.Name) + "/helper", "#!/bin/sh\nexit 0\n");
        ::chmod(helper.c_str(), 0755);
        ASSERT_EQ(::chown(folder.c_str(), f.Owner, f.Owner), 0);
        ASSERT_EQ(::chown(helper.c_str(), f.Owner, f.Owner), 0);
        ::chmod(folder.c_str(), f.Mode);
        path += (path.empty() ? "" : ":") + folder;
    }
    // Replaces the fixture's PATH for the rest of the test, so no other folder can supply a
    // helper.
    test::ScopedEnv onlyThese{"PATH", path};
    EXPECT_EQ(FindExecutableInPath("helper"), fTools / "trusted/helper");
}

TEST_F(FakeToolsTest, RunsAProgramForItsOutputWithinATimeLimit) {
    std::string output;
    int exitCode = -1;
    ASSERT_EQ(
        RunProcessForOutput({AddTool("talker", "echo out; echo err >&2; exit 3")}, 5000, output, exitCode),
        ERROR_SUCCESS);
    // Output and errors arrive in one string, in the order they were written.
    EXPECT_EQ(output, "out\nerr\n");
    EXPECT_EQ(exitCode, 3);
    // One that outlives the limit is ended; so is one that closed its output first.
    const uint64_t start = GetTickCount64();
    EXPECT_EQ(RunProcessForOutput({AddTool("sleeper", "echo begun; sleep 30")}, 200, output, exitCode),
              ERROR_TIMEOUT);
    // The script closes both its outputs and sleeps on. The end of the output is not the end of
    // the program, so the limit has to cover the wait for the exit too.
    EXPECT_EQ(RunProcessForOutput({AddTool("quiet", "exec >&- 2>&-; sleep 30")}, 200, output, exitCode),
              ERROR_TIMEOUT);
    // Either sleep would take 30 seconds; both calls together staying under 5 shows that the
    // children were not waited out.
    EXPECT_LT(GetTickCount64() - start, 5000u);
    EXPECT_NE(RunProcessForOutput({fTools / "missing"}, 1000, output, exitCode), ERROR_SUCCESS);
}

TEST_F(FakeToolsTest, AsksXdgMimeForALinkHandlerThatIsInstalled) {
    test::TempFolder data;
    test::ScopedEnv dataHome("XDG_DATA_HOME", data.Path());
    // Points at a folder that does not exist, so desktop entries installed on the machine cannot
    // answer for those written here.
    test::ScopedEnv dataDirs("XDG_DATA_DIRS", data / "none");
    data.WriteFile("applications/org.gnome.Software.desktop",
                   "[Desktop Entry]\nExec=gnome-software %u\nIcon=org.gnome.Software\n");
    data.WriteFile("applications/gone.desktop", "[Desktop Entry]\nExec=not-installed %u\n");
    AddTool("gnome-software", "exit 0");
    // Builds a script that prints the id only when its arguments are exactly this query; asked
    // anything else, it fails and prints nothing.
    auto names = [](const char* id) {
        return std::string("[ \"$*\" = 'query default x-scheme-handler/appstream' ] && echo ") + id;
    };
    struct Case {
        const char* Name;
        std::string Body; // of the fake xdg-mime; empty: none on PATH
        bool Expected;
    } cases[] = {
        {"a handler", names("org.gnome.Software.desktop"), true},
        {"no handler", "echo", false},
        {"a failure", "echo something; exit 1", false},
        {"an error printed with success", "echo 'xdg-mime: no method available for querying default'", false},
        {"a desktop entry that is not there", names("missing.desktop"), false},
        {"a desktop entry whose program is not installed", names("gone.desktop"), false},
        {"no xdg-mime", "", false},
    };
    for (const Case& c : cases) {
        ::unlink((fTools / "xdg-mime").c_str());
        if (!c.Body.empty())
            AddTool("xdg-mime", c.Body);
        // True takes three things together: xdg-mime succeeds, the entry it names exists, and the
        // program in the entry's Exec line is found. The cases after the first each break one of
        // them.
        EXPECT_EQ(HasUriSchemeHandler("appstream", 3000), c.Expected) << c.Name;
    }
}

TEST_F(FakeToolsTest, OpensALinkAndWaitsForTheAnswer) {
    struct Case {
        const char* Name;
        const char* Body;
        bool Expected;
    } cases[] = {
        {"accepted", "exit 0", true},
        {"refused", "exit 4", false},
        {"still showing it", "sleep 5", true},
    };
    for (const Case& c : cases) {
        AddTool("xdg-open", c.Body);
        // The limit is 300 ms and the last script sleeps for 5 seconds, so it is still running
        // when the wait ends. That counts as opened, while an exit code other than 0 within the
        // limit does not.
        EXPECT_EQ(OpenUriAndWait("appstream://com.tollerbyworks.Brenhavel", 300), c.Expected) << c.Name;
    }
    ::unlink((fTools / "xdg-open").c_str());
    // The system's own xdg-open may be installed; only our folder is searched here.
    test::ScopedEnv onlyOurs("PATH", fTools.Path());
    EXPECT_FALSE(OpenUriAndWait("appstream://x", 300));
}

// A program bounded for the data it holds, given a descriptor of ours, and
// ended with the thread that started it (with the program, however it ends).
TEST(ProcessBoundsTest, AChildHasItsDataLimitItsDescriptorsAndEndsWithItsStarter) {
    test::TempFolder temp;
    // O_CLOEXEC would close the descriptor when the program starts, so the child can read it only
    // because InheritedFds names it.
    const int kept = ::open(temp.WriteFile("kept", "through the descriptor").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(kept, 0);
    TCapturedProcessOptions run;
    // 64 << 20 is 67108864 bytes. The shell's ulimit -d counts in units of 1024 bytes and so
    // prints 65536.
    run.DataLimitBytes = uint64_t(64) << 20;
    run.InheritedFds = {kept};
    // The child opens the descriptor by the number it has here, so it must be passed on under the
    // same number.
    const std::string script = "ulimit -d; cat /proc/self/fd/" + std::to_string(kept);
    const TCapturedProcessResult result = RunCapturedProcess({"/bin/sh", "-c", script}, run);
    ::close(kept);
    ASSERT_EQ(result.End, TCapturedProcessEnd::cpeExited);
    EXPECT_EQ(result.Output, "65536\nthrough the descriptor") << result.Errors;

    int pid = 0;
    // The thread ends right after the start, and with it the child's starter, while the process
    // lives on. The join also makes pid readable here.
    std::thread starter([&pid] {
        TSpawnOptions options;
        options.EndsWithStarter = true;
        EXPECT_EQ(StartProcess({"/bin/sleep", "1000"}, options, pid), ERROR_SUCCESS);
    });
    starter.join();
    ASSERT_GT(pid, 0);
    // A child ended by a signal is reported as 128 plus its number, here 128 + 9 = 137. Had it not
    // been ended, this wait would last the 1000 seconds of the sleep.
    EXPECT_EQ(WaitForProcessExit(pid), 128 + SIGKILL);
}

} // namespace
} // namespace bh
