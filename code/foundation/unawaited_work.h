#pragma once
// The one way the UI thread hands work off and takes its answer back without
// waiting for it. Its policy says where the work runs and which answers
// count:
//   - wpOwnThread: each piece on a thread of its own, never the shared pool,
//     whose threads a hung desktop or mount would hold: what waits on another
//     program (xdg-open, xdg-mime, dbus-send) or on a file system that may
//     hang (a network mount);
//   - wpPool: the shared pool, for work that waits on neither;
//   - wpMountThread: each piece on the one thread of its mount that the
//     whole process shares (platform/mount_threads.h), the scan's looks at
//     mount points included, behind the pieces of every owner that came
//     before it there: the mount point the piece names, or the mount its path
//     really lands on (resolved one name at a time, each on the thread of the
//     mount holding it). One piece of an owner at a time per mount, the
//     others queued behind it; a piece that has not begun when it is
//     overtaken or its owner goes never runs, so that a file system that does
//     not answer holds one thread however often it is asked. With
//     AnswerWithinMs a piece that does not answer in time gives up (T{}), and
//     so does every piece of its mount until it answers (one queued behind a
//     piece overtaken that still waits gives up in time too);
//   - akEvery: every piece's answer is given; akLatest: only the latest
//     start's, a newer start or an Overtake drops the older answers.
// Answers come back on the UI thread, and are dropped once their owner went.
// A piece that raises is logged and answers T{} (false: the desktop did not
// take it); so does a piece whose thread cannot start, at once. Start, the
// owner's end, Overtake and IsRunning belong to the UI thread.
//
//   TUnawaitedWork<bool> fDesktopActions{{.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akEvery}};
//   fDesktopActions.Start([open = fServices.OpenUri, uri] { return open(uri); },
//                         [this](const bool& opened) { if (!opened) ShowError(...); });

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bh {

enum class TWorkPlace : uint8_t { wpOwnThread, wpPool, wpMountThread };
enum class TAnswers : uint8_t { akEvery, akLatest };

struct TUnawaitedPolicy {
    TWorkPlace Place = TWorkPlace::wpOwnThread;
    TAnswers Answers = TAnswers::akEvery;
    // wpMountThread: how long a piece may wait before it gives up; 0: no limit.
    uint32_t AnswerWithinMs = 0;
};

// Where one piece of wpMountThread waits: its device (the mount point that
// holds what it looks at, known already) or the path it looks at (whose mount
// is found by resolving it), and, optionally, what it is about: a piece of the
// same place and key that has not begun yet takes this one's work and answer.
struct TUnawaitedPiece {
    std::string Device{};
    std::string Key{};
    std::string Path{};
};

namespace unawaited_detail {

// The pieces of one TUnawaitedWork, without their type.
class TPieces {
public:
    struct TPiece {
        // Off the UI thread, given the piece's path as walked; never raises.
        std::function<void(const std::string& walked)> Work;
        // On the UI thread: the work's answer, or T{} (given up).
        std::function<void()> Answer;
        std::function<void()> GiveUp;
        TUnawaitedPiece Place;
    };

    static std::shared_ptr<TPieces> Create(TUnawaitedPolicy policy);
    virtual ~TPieces() = default;
    virtual void Start(TPiece piece) = 0;
    virtual void Overtake() = 0;
    virtual bool IsRunning() const = 0;
    virtual std::vector<std::string> WaitsOn() const = 0;
    // The owner went: no answer is given and nothing more starts.
    virtual void Abandon() = 0;
};

} // namespace unawaited_detail

template <typename T> class TUnawaitedWork {
public:
    explicit TUnawaitedWork(TUnawaitedPolicy policy) : fPieces(unawaited_detail::TPieces::Create(policy)) {}
    ~TUnawaitedWork() { fPieces->Abandon(); }
    TUnawaitedWork(const TUnawaitedWork&) = delete;
    TUnawaitedWork& operator=(const TUnawaitedWork&) = delete;

    // Runs work() off the UI thread, then done(result) on the UI thread while
    // this lives (and, with akLatest, nothing was started since).
    void Start(std::function<T()> work, std::function<void(const T&)> done = {}, TUnawaitedPiece place = {}) {
        Start([work = std::move(work)](const std::string&) { return work(); }, std::move(done),
              std::move(place));
    }
    // As above, for work that reads below its place's Path: work(walked) is
    // given that path as resolved on the mount it landed on (wpMountThread;
    // elsewhere as written), so that a link in it that turns meanwhile
    // cannot lead the work onto a mount whose thread it does not hold.
    void Start(std::function<T(const std::string& walked)> work, std::function<void(const T&)> done = {},
               TUnawaitedPiece place = {}) {
        auto result = std::make_shared<T>();
        fPieces->Start({.Work =
                            [result, work = std::move(work)](const std::string& walked) {
                                try {
                                    *result = work(walked);
                                } catch (...) {
                                    LogDiagnostic("UnawaitedWork",
                                                  DescribeException(std::current_exception()));
                                }
                            },
                        .Answer =
                            [result, done] {
                                if (done)
                                    done(*result);
                            },
                        .GiveUp =
                            [done] {
                                if (done)
                                    done(T{});
                            },
                        .Place = std::move(place)});
    }

    // Drops the answers of what runs: its owner has a newer value.
    void Overtake() { fPieces->Overtake(); }
    // Some piece started here has not answered yet.
    bool IsRunning() const { return fPieces->IsRunning(); }
    // wpMountThread: the mount points whose threads the pieces that count wait on now.
    std::vector<std::string> WaitsOn() const { return fPieces->WaitsOn(); }

private:
    std::shared_ptr<unawaited_detail::TPieces> fPieces;
};

} // namespace bh
