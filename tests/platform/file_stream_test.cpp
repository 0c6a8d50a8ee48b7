#include "platform/exceptions.h"
#include "platform/file_stream.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(FileStream, WritesSeeksAndReadsBack) {
    test::TempFolder temp;
    std::string path = temp / "data.bin";
    {
        TFileStream out(path, TFileMode::Create);
        EXPECT_EQ(out.Write("hello world", 11), 11u);
        EXPECT_EQ(out.GetSize(), 11);
        out.SetPosition(6);
        EXPECT_EQ(out.Write("there", 5), 5u);
        EXPECT_EQ(out.GetPosition(), 11);
        out.SetSize(8);
        EXPECT_EQ(out.GetPosition(), 8);
    }
    TFileStream in(path, TFileMode::OpenRead);
    char buffer[16] = {};
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 8u); // short only at the end
    EXPECT_EQ(std::string(buffer, 8), "hello th");
    EXPECT_EQ(in.Read(buffer, 1), 0u);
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
        EXPECT_EQ(e.Message(), "Cannot open file \"" + temp / "missing.bin" +
                                   "\". The system cannot find the file specified");
    }
    EXPECT_THROW(TFileStream(temp / "no/folder/x.bin", TFileMode::Create), EFCreateError);
}

} // namespace
} // namespace bh
