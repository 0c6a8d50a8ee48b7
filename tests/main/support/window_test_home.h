#pragma once
// What a window test sets up around the window: a home of its own, and the
// FUSE mounts that stand for a network file system.

#include "support/fuse_test_server.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bh::test {

struct TTestHomeOptions {
    // Where TMPDIR points; unset, it stays as it is.
    std::optional<std::string> TempDir;
};

// The folder "home" of the disk as the user's home, for the life of the
// object: HOME and the XDG configuration, data and cache folders below it,
// the data folder made (the user's Trash is the test's), and no
// administrator's user named (PKEXEC_UID, SUDO_UID), so that the window acts
// as the user who runs it.
class TestHome {
public:
    explicit TestHome(const TempFolder& disk, const TTestHomeOptions& options = {});
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
    std::list<ScopedEnv> fEnvironment;
};

// A FUSE test mount's options for a window test built on the window's
// thread: the calling thread's requests are answered at once while held, and
// counted, so that a look of the window's thread at the mount shows as a
// count instead of a hang.
TFuseTestServerOptions WindowThreadMountOptions(std::vector<std::pair<std::string, uint64_t>> files);

} // namespace bh::test
