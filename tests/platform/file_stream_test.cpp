/*
 * Exercises TFileStream on real files in a temporary folder: reading, writing and moving the
 * position, the exceptions for failed opens, and the entries it refuses to open. Constructors
 * report failure by throwing, while TryOpen returns an error code and leaves the pointer empty.
 * The refusal cases also read the files afterwards, because a refused open must not have changed
 * them.
 */
#include "platform/exceptions.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

TEST(FileStream, WritesSeeksAndReadsBack) {
    test::TempFolder temp;
    std::string path = temp / "data.bin";
    {
        // The inner scope closes the writer before the file is opened again for reading.
        TFileStream out(path, TFileMode::Create);
        EXPECT_EQ(out.Write("hello world", 11), 11u);
        EXPECT_EQ(out.GetSize(), 11);
        // Writing five bytes from offset 6 turns "hello world" into "hello there" and leaves the
        // position at 6 + 5 = 11.
        out.SetPosition(6);
        EXPECT_EQ(out.Write("there", 5), 5u);
        EXPECT_EQ(out.GetPosition(), 11);
        // Cutting the file to 8 bytes keeps "hello th"; the position, which was 11, comes back to
        // the new end.
        out.SetSize(8);
        EXPECT_EQ(out.GetPosition(), 8);
    }
    TFileStream in(path, TFileMode::OpenRead);
    char buffer[16] = {};
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 8u); // short only at the end
    EXPECT_EQ(std::string(buffer, 8), "hello th");
    EXPECT_EQ(in.Read(buffer, 1), 0u);
    // Two back from the end of 8 bytes is 6; Seek returns the new absolute position.
    EXPECT_EQ(in.Seek(-2, TSeekOrigin::End), 6);
    EXPECT_EQ(in.Read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "th");
    EXPECT_THROW(in.Write("x", 1), EWriteError);
    EXPECT_THROW(in.Seek(-1, TSeekOrigin::Beginning), EStreamError);
}

TEST(FileStream, OpenFailuresNameTheFile) {
    test::TempFolder temp;
    try {
        TFileStream missing(temp / "missing.bin", TFileMode::OpenRead);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(),
                  "Cannot open file \"" + temp / "missing.bin" + "\". No such file or directory");
    }
    // Create does not make missing parent folders, and its failure has an exception class apart
    // from that of OpenRead.
    EXPECT_THROW(TFileStream(temp / "no/folder/x.bin", TFileMode::Create), EFCreateError);
}

// A name is never followed when it is a link, only a regular file opens (a
// FIFO is refused without being waited for), and Create and OpenRewrite
// empty only a file of ours that has no other name.
TEST(FileStream, OnlyRegularFilesOfTheirOwnAreOpenedAndNeverThroughALink) {
    test::TempFolder temp;
    const std::string target = temp.WriteFile("target", "keep");
    ASSERT_EQ(::symlink(target.c_str(), (temp / "link").c_str()), 0);
    ASSERT_EQ(::link(target.c_str(), (temp / "second-name").c_str()), 0);
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    // Another user's file (as root; otherwise simply not ours to write).
    const std::string others = temp.WriteFile("others", "theirs");
    // Root can write a file whatever its mode, so only another owner makes it foreign; an ordinary
    // user cannot give files away and takes the write permission off instead.
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    else
        ::chmod(others.c_str(), 0444);
    struct Case {
        const char* Name;
        TFileMode Mode;
    } cases[] = {{"link", TFileMode::Create},        {"link", TFileMode::OpenRead},
                 {"link", TFileMode::OpenReadWrite}, {"fifo", TFileMode::OpenRead},
                 {"fifo", TFileMode::Create},        {"fifo", TFileMode::OpenRewrite},
                 {"second-name", TFileMode::Create}, {"second-name", TFileMode::OpenRewrite},
                 {"others", TFileMode::Create},      {"others", TFileMode::OpenRewrite}};
    for (const Case& c : cases) {
        std::unique_ptr<TFileStream> stream;
        EXPECT_NE(TFileStream::TryOpen(temp / c.Name, c.Mode, stream), ERROR_SUCCESS) << c.Name;
        EXPECT_FALSE(stream) << c.Name;
    }
    // Emptying a file before checking it would lose this text even though the open was then
    // refused.
    EXPECT_EQ(ReadFileBytes(target).value_or(""), "keep");
    EXPECT_EQ(ReadFileBytes(others).value_or(""), "theirs");
    {
        TFileStream ours(target + "-copy", TFileMode::Create);
        ours.Write("x", 1);
    }
    TFileStream again(target + "-copy", TFileMode::Create);
    EXPECT_EQ(again.GetSize(), 0); // emptied: ours, with one name
}

} // namespace
} // namespace bh
