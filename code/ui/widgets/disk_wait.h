#pragma once
// A command that asks the disk before it acts (whether its items are still
// there, the free space of their volumes) waits for the answer without
// holding the window: the question runs off the UI thread and the command
// acts when the answer comes. While it waits, after a moment a small window
// over the owner says what it waits for, with Cancel; once the disk has not
// answered for a few seconds it names the mount that does not answer. Cancel,
// a newer question that replaces it and the end of this drop the answer; a
// question asked in turn is asked once the one before it answered. UI thread
// only.

#include "foundation/unawaited_work.h"
#include "ui/paths_on_disk.h"
#include "ui/widgets/progress_window.h"

#include <QPointer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;
class QTimer;
class QWidget;

namespace bh {

// After these, the window shows, and names the mount.
constexpr int kDiskWaitShownAfterMs = 300;
constexpr int kDiskWaitNoAnswerAfterMs = 3000;

struct TDiskWaitOptions {
    // A look whose mount has not answered for this long gives up (AskEach);
    // 0: a look waits for as long as its mount takes.
    uint32_t AnswerWithinMs = 0;
};

// Whether a question drops the one still waiting (a newer look at what the
// user points at), or is asked after it (a command of its own, as a second
// deletion asked while the first waits).
enum class TDiskQuestion : uint8_t { dqReplaces, dqInTurn };

class TDiskWait {
public:
    explicit TDiskWait(QWidget* owner, TDiskWaitOptions options = {});
    ~TDiskWait();
    TDiskWait(const TDiskWait&) = delete;
    TDiskWait& operator=(const TDiskWait&) = delete;

    // Runs ask() off the UI thread, then on the UI thread what it gave back.
    // `path` is what the command looks at (its mount is named).
    using TAnswer = std::function<void()>;
    void Ask(const std::string& path, std::function<TAnswer()> ask);
    // One command's looks at several paths at once, each on the mount its
    // path lands on, so that a mount that does not answer holds up only its
    // own look: then(answers) once every look answered, in the order of the
    // looks, a look that gave up (AnswerWithinMs) answering null. Replaces a
    // question waiting, as Ask does.
    struct TLook {
        std::string Path;
        std::function<TAnswer()> Ask;
    };
    void AskEach(std::vector<TLook> looks, std::function<void(const std::vector<TAnswer>& answers)> then);
    // The look of a command at its items: then(kept) with the paths still
    // there, once the check took its answer in.
    void Look(const TOnDiskCheck& check, const std::vector<std::string>& paths,
              std::function<void(const std::vector<std::string>& kept)> then,
              TDiskQuestion question = TDiskQuestion::dqReplaces);

    // A window's command through its host's check (none: every path counts
    // as there, at once): then() once every path is still on disk, the gone
    // ones named; KeepOnDisk, for a context menu, then(kept) with those still
    // there, naming the gone ones only when none is left.
    void WhenOnDisk(const TOnDiskCheckFunc& check, const std::vector<std::string>& paths,
                    std::function<void()> then);
    void KeepOnDisk(const TOnDiskCheckFunc& check, const std::vector<std::string>& paths,
                    std::function<void(const std::vector<std::string>& kept)> then);

    // Until the command ran (or was dropped).
    bool IsWaiting() const;
    // Some command of any window waits for the disk (as IsFileOperationActive, for the tests' settling).
    static bool IsAnyWaiting() { return sWaiting > 0; }
    // The waiting window once it shows (tests).
    TProgressWindow* GetWindow() const { return fWindow; }
    void Cancel();

private:
    void Show();
    void NameTheMount();
    // The first question asked in turn, once nothing waits.
    void AskNextInTurn();
    void End();
    // The command of the answer of request runs from the event loop.
    void Deliver(uint64_t request, TAnswer answer);
    // The window's timers and the count, once a question was asked.
    void BeginWaiting();

    QPointer<QWidget> fOwner;
    void AskOn(const std::string& path, TUnawaitedPiece place, std::function<TAnswer()> ask);

    // A question waits on the thread of the mounts it looks at, which every
    // window's questions share: a mount that does not answer holds one. Only
    // the latest question's answers count.
    TUnawaitedWork<TAnswer> fAnswers;
    // The answer's command is posted to it; what is posted goes with it.
    std::unique_ptr<QObject> fContext;
    // Each Ask and Cancel: a posted command of an older one does not run.
    uint64_t fRequest = 0;
    // Questions asked in turn, after the one that waits now.
    struct TInTurn {
        std::string Path;
        TUnawaitedPiece Place;
        std::function<TAnswer()> Ask;
    };
    std::deque<TInTurn> fInTurn;
    // Answers posted and not yet run or dropped.
    int32_t fDelivering = 0;
    std::string fPath;
    std::unique_ptr<QTimer> fShowTimer;
    std::unique_ptr<QTimer> fNoAnswerTimer;
    QPointer<TProgressWindow> fWindow;
    // This counts in sWaiting.
    bool fCounted = false;
    static int32_t sWaiting;
};

} // namespace bh
