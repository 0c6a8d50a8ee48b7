#pragma once
// What file operations ask of the user and of the windows that own them:
// message boxes and the owner window's enabled state. The Qt application
// implements it on the UI thread; tests script it. Workers reach it through
// ShowMessageBoxFromAnyThread and the window helpers below, which run the
// call on the UI thread and wait for it.

#include <cstdint>
#include <memory>
#include <string>

namespace bh {

// An owner window, opaque to the foundation; 0 is none.
using TWindowHandle = uintptr_t;

enum TMessageBoxIcon : uint8_t { mbiNone, mbiInformation, mbiWarning, mbiError, mbiQuestion };
enum TMessageBoxButtons : uint8_t { mbbOk, mbbOkCancel, mbbYesNo };

// The button chosen, numbered as Windows does.
enum TDialogResult : int32_t { idOk = 1, idCancel = 2, idYes = 6, idNo = 7 };

struct TMessageBoxRequest {
    TWindowHandle Owner = 0;
    std::string Caption;
    std::string Text{}; // lines separated by CR LF
    TMessageBoxIcon Icon = mbiNone;
    TMessageBoxButtons Buttons = mbbOk;
    TDialogResult DefaultButton = idOk;
};

class IUserInteraction {
public:
    virtual ~IUserInteraction() = default;
    // Every operation is called on the UI thread.
    // Shows the box modal to its owner and returns the button chosen; a box
    // closed without a choice answers idCancel, or idNo when it has no Cancel.
    virtual TDialogResult ShowMessageBox(const TMessageBoxRequest& request) = 0;
    // True while the handle names a window that has not been destroyed.
    virtual bool IsWindow(TWindowHandle window) = 0;
    virtual void DisableWindow(TWindowHandle window) = 0;
    virtual void EnableWindow(TWindowHandle window) = 0;
    // Closes the window as its close button would.
    virtual void CloseWindow(TWindowHandle window) = 0;
};

using IUserInteractionPtr = std::shared_ptr<IUserInteraction>;

// The process-wide implementation; none installed means no windows: boxes
// answer their default button and window calls do nothing.
void SetUserInteraction(IUserInteractionPtr interaction);
IUserInteractionPtr GetUserInteraction();

class TUserInteractionInstallation {
public:
    explicit TUserInteractionInstallation(IUserInteractionPtr interaction);
    ~TUserInteractionInstallation();
    TUserInteractionInstallation(const TUserInteractionInstallation&) = delete;
    TUserInteractionInstallation& operator=(const TUserInteractionInstallation&) = delete;

private:
    IUserInteractionPtr fPrevious;
};

// From any thread: shows the box on the UI thread and waits for the answer.
TDialogResult ShowMessageBoxFromAnyThread(const TMessageBoxRequest& request);

// From any thread: closes the window later on the UI thread, without waiting.
void CloseWindowFromAnyThread(TWindowHandle window);

} // namespace bh
