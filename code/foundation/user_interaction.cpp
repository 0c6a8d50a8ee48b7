/*
 * Keeps one process-wide interaction object behind a lock and carries calls from any thread to it
 * on the UI thread. Callers take their own shared reference and release the lock before the UI
 * thread is involved, so an open box never holds up a replacement of the object.
 */
#include "foundation/user_interaction.h"

#include "foundation/ui_thread.h"

#include <mutex>
#include <utility>

namespace bh {

namespace {

std::mutex gInteractionLock;
IUserInteractionPtr gInteraction;

} // namespace

void SetUserInteraction(IUserInteractionPtr interaction) {
    std::lock_guard lock(gInteractionLock);
    gInteraction = std::move(interaction);
}

IUserInteractionPtr GetUserInteraction() {
    std::lock_guard lock(gInteractionLock);
    return gInteraction;
}

TUserInteractionInstallation::TUserInteractionInstallation(IUserInteractionPtr interaction) {
    std::lock_guard lock(gInteractionLock);
    fPrevious = std::exchange(gInteraction, std::move(interaction));
}

// Puts back what the constructor found, so nested installations must end in reverse order.
TUserInteractionInstallation::~TUserInteractionInstallation() {
    std::lock_guard lock(gInteractionLock);
    gInteraction = std::move(fPrevious);
}

TDialogResult ShowMessageBoxFromAnyThread(const TMessageBoxRequest& request) {
    IUserInteractionPtr interaction = GetUserInteraction();
    if (!interaction)
        return request.DefaultButton;
    TDialogResult answer = request.DefaultButton;
    GetUiThread()->Synchronize([&] { answer = interaction->ShowMessageBox(request); });
    return answer;
}

void CloseWindowFromAnyThread(TWindowHandle window) {
    IUserInteractionPtr interaction = GetUserInteraction();
    if (!interaction || window == 0)
        return;
    // Queue does not wait, so the window may go before this runs; hence the check inside.
    GetUiThread()->Queue([interaction, window] {
        if (interaction->IsWindow(window))
            interaction->CloseWindow(window);
    });
}

} // namespace bh
