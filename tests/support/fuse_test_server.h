#pragma once
// A FUSE file system served by a thread of the test, that hangs the way a
// dead network mount (sshfs, NFS) does, only where the test says: its folders
// and files (each file filled with "x"), whose entries and attributes the
// kernel never caches, answer at once until Hold, and from then on the
// requests of the policy wait until the test lets them go (Release, which a
// test may call from the UI thread's own poll: a UI thread that waits on one
// never lets it go). A request that waits longer than a minute is answered
// anyway and counted as given up, so that a waiting window carries on and
// the test fails instead of hanging; the requests of AnsweredThread (the UI
// thread) never wait: they are answered at once and counted. Only this
// process's requests wait: tests running beside this one find the mount
// answering. Files and folders can be removed (unlink, rmdir); everything
// else that would write is refused as on a read-only file system. It can
// also fail every request with an error, as a disk that breaks.
// Mounting needs root and /dev/fuse; Mounted() says whether it worked.
// Unmounted when the object goes, after every waiting request was answered.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bh::test {

// Which requests wait while held: none; the space (statfs); every one;
// only those of a new name (a look-up of a name that is not there, a
// creation), as on a mount whose client answers the looks at what it knows
// from its cache; or only a folder's listing (opening a folder, reading its
// entries), as on a mount whose client knows each name's attributes but must
// ask the server for a folder's entries: whoever lists a folder waits
// itself, and a look at a name answers.
enum class TFuseWaits : uint8_t { fwNothing, fwStatfs, fwEveryRequest, fwNewNames, fwListings };

struct TFuseTestServerOptions {
    // The files it serves, by path below the mount ("docs/a.txt"), with their
    // sizes; their folders are made too. A path ending with "/" is a folder.
    std::vector<std::pair<std::string, uint64_t>> Files;
    // The thread (gettid()) whose requests are answered at once even while held.
    int AnsweredThread = 0;
};

class FuseTestServer {
public:
    FuseTestServer(const std::string& target, TFuseTestServerOptions options = {});
    ~FuseTestServer();
    FuseTestServer(const FuseTestServer&) = delete;
    FuseTestServer& operator=(const FuseTestServer&) = delete;

    bool Mounted() const;

    // The space it reports, in 4 KiB blocks: free to users, and all blocks.
    void SetSpace(uint64_t totalBlocks, uint64_t freeBlocks);
    static constexpr uint64_t kBlockSize = 4096;

    // From now on the requests of the policy wait; fwNothing lets every
    // waiting request go and nothing waits any more.
    void Hold(TFuseWaits waits);
    // Lets every request that waits now answer; holding goes on.
    void Release();
    // From now on opening a file and every request that would write are
    // answered with the error (EACCES: files the user may not open, a folder
    // they may not write to); 0 answers as before.
    void RefuseFiles(int error);
    // From now on every request of this process that does not wait is
    // answered with the error (EIO: a failing disk); 0 answers again.
    void AnswerWithError(int error);

    // The threads of this process that sent a request while held, in order,
    // each once (the answered thread too).
    std::vector<int> Askers() const;
    // Requests of the answered thread while held.
    int32_t GetAnsweredThreadRequests() const;
    // Requests that waited and were let go by a Release, and those that gave up waiting.
    int32_t GetReleased() const;
    int32_t GetGivenUp() const;
    // Requests waiting now.
    int32_t GetWaiting() const;
    // Whether it still serves the path (nothing removed it), asked of the server, not the mount.
    bool Exists(const std::string& path) const;

    struct TServer;

private:
    std::unique_ptr<TServer> fServer;
};

} // namespace bh::test
