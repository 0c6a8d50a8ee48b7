// A command's look at the disk on a mount that does not answer (a FUSE file
// system of the test whose requests wait until the test's end): looks asked
// and cancelled again and again hold one thread however often they are
// asked, a look at the local disk still answers meanwhile, the last look
// waiting on the mount answers once it does, and the waiting window shows
// its whole text.

#include "platform/cpu_usage.h"
#include "support/fuse_test_server.h"
#include "support/qt/qt_test_support.h"
#include "support/temp_folder.h"
#include "ui/paths_on_disk.h"
#include "ui/theme_state.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/progress_window.h"

#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace bh {
namespace {

// A look at the paths: those still on disk are kept.
TOnDiskCheck LookAt(const std::vector<std::string>& paths) {
    return {.Look =
                [paths] {
                    std::vector<TExpectedOnDisk> expected;
                    for (const std::string& path : paths)
                        expected.push_back({.Path = path, .IsFolder = false, .ScanRoot = "/"});
                    return LookOnDisk(expected);
                },
            .Take =
                [](const std::vector<TFoundOnDisk>& found) {
                    std::vector<std::string> kept;
                    for (const TFoundOnDisk& entry : found)
                        if (!entry.Gone)
                            kept.push_back(entry.Path);
                    return kept;
                },
            .Finish = {}};
}

TEST(DiskWaitTest, LooksAtAMountThatDoesNotAnswerHoldOneThreadAndTheWaitingWindowShowsItsWholeText) {
    test::TempFolder disk;
    const std::string local = disk.WriteFile("local.txt", "x");
    // A long mount name, as a share's often is: the window's line is longer than the window is wide.
    const std::string mountPoint = disk.MakeFolder("a-network-share-of-the-office-server-that-went-away");
    test::FuseTestServer mount(mountPoint,
                               {.Files = {{"a.txt", 10}}, .AnsweredThread = static_cast<int>(::gettid())});
    if (!mount.Mounted())
        GTEST_SKIP() << "no FUSE mount here";
    const std::string remote = mountPoint + "/a.txt";
    mount.Hold(test::TFuseWaits::fwEveryRequest);
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    TDiskWait wait(&owner);
    std::optional<std::vector<std::string>> answer;
    auto look = [&](TDiskWait& on, const std::string& path) {
        answer.reset();
        on.Look(LookAt({path}), {path}, [&](const std::vector<std::string>& kept) { answer = kept; });
    };

    const std::optional<uint32_t> before = ReadProcessThreadCount();
    ASSERT_TRUE(before.has_value());
    for (int i = 0; i < 50; ++i) {
        look(wait, remote);
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return mount.GetWaiting() > 0; }));
        wait.Cancel();
    }
    // One thread waits on the mount (a few more may come and go meanwhile), not one a look.
    EXPECT_LE(ReadProcessThreadCount().value_or(0), *before + 4);

    // The local disk answers meanwhile.
    TDiskWait localWait(&owner);
    look(localWait, local);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::vector<std::string>{local});

    // A look not cancelled waits behind the one the mount holds, and names the mount whole.
    look(wait, remote);
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return wait.GetWindow() && !wait.GetWindow()->GetLineText(2).isEmpty(); }));
    TProgressWindow& window = *wait.GetWindow();
    EXPECT_EQ(window.GetLineText(2).toStdString(),
              mountPoint + " does not answer. Cancel stops waiting for it.");
    // Each line shows whole: its label holds the whole text, in as many rows as it needs.
    for (int number : {1, 2}) {
        SCOPED_TRACE(number);
        const QString text = window.GetLineText(number);
        QLabel* line = nullptr;
        for (QLabel* label : window.findChildren<QLabel*>())
            if (label->text() == text)
                line = label;
        ASSERT_NE(line, nullptr) << "the line is cut";
        EXPECT_GE(line->height(), line->heightForWidth(line->width())) << "the line's last rows are cut";
        EXPECT_LE(line->geometry().bottom(), window.contentsRect().bottom());
    }
    test::SaveScreenshot(window.grab().toImage(), GetThemeMode(), "disk-wait");
    EXPECT_FALSE(answer.has_value());

    // Once the mount answers, so does the look.
    mount.Hold(test::TFuseWaits::fwNothing);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::vector<std::string>{remote});
    EXPECT_FALSE(wait.IsWaiting());
}

} // namespace
} // namespace bh
