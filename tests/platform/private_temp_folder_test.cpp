/*
 * Checks two things a helper process needs: a private temporary folder that lives as long as its
 * object, and a probe that tells whether a Unix socket is being listened on. The folder is made
 * below TMPDIR, so the test points that variable at a folder of its own first.
 */
#include "platform/file_system.h"
#include "platform/private_temp_folder.h"
#include "platform/unix_socket.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace bh {
namespace {

TEST(PrivateTempFolderTest, IsOursAloneAndGoesWithItsFiles) {
    test::TempFolder temp;
    test::ScopedEnv tmp("TMPDIR", temp.Path());
    std::unique_ptr<TPrivateTempFolder> folder;
    ASSERT_EQ(TPrivateTempFolder::Create("tool-", folder), ERROR_SUCCESS);
    const std::string path = folder->GetPath();
    // rfind with start 0 can match at the beginning alone, which makes it a prefix test.
    EXPECT_EQ(path.rfind(temp.Path() + "/tool-", 0), 0u) << path;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(WriteFileBytesAtomic(folder->FilePath("output"), "x"), ERROR_SUCCESS);
    // A link inside goes as a link; what it points to stays.
    const std::string outside = temp.WriteFile("outside.txt", "keep");
    ASSERT_EQ(::symlink(outside.c_str(), folder->FilePath("link").c_str()), 0);
    folder.reset();
    EXPECT_FALSE(DirectoryExists(path));
    EXPECT_EQ(ReadFileBytes(outside).value_or(""), "keep");

    test::ScopedEnv missing("TMPDIR", temp / "missing");
    // The pointer is empty after the reset above, and a failed Create must leave it so.
    EXPECT_NE(TPrivateTempFolder::Create("tool-", folder), ERROR_SUCCESS);
    EXPECT_EQ(folder, nullptr);
}

TEST(UnixSocketTest, ConnectsOnlyToAListeningSocket) {
    test::TempFolder temp;
    const std::string path = temp / "engine.sock";
    EXPECT_FALSE(CanConnectUnixSocket(path));
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // bind has already made the socket file, so its presence alone must not count.
    EXPECT_FALSE(CanConnectUnixSocket(path)); // bound, not listening
    ASSERT_EQ(::listen(listener, 4), 0);
    EXPECT_TRUE(CanConnectUnixSocket(path));
    ::close(listener);
    // Closing the listener does not remove the socket file; connecting to it is refused.
    EXPECT_FALSE(CanConnectUnixSocket(path));
    EXPECT_FALSE(CanConnectUnixSocket(temp.WriteFile("plain", "x")));
    // 200 characters do not fit sun_path, which has 108 bytes on Linux.
    EXPECT_FALSE(CanConnectUnixSocket(std::string(200, 'a')));
    EXPECT_FALSE(CanConnectUnixSocket(""));
}

} // namespace
} // namespace bh
