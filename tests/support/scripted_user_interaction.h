#pragma once
// A user who answers message boxes from a script and whose windows only
// record what was done to them.

#include "foundation/user_interaction.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace bh::test {

class ScriptedUserInteraction : public IUserInteraction {
public:
    // The answers of the next boxes in order; a box beyond them answers its default.
    void Answer(std::vector<TDialogResult> answers);
    // Runs before each box is answered (outside the lock), to change the world
    // while the user looks at the box.
    void OnEachBox(std::function<void(const TMessageBoxRequest&)> onBox);

    TDialogResult ShowMessageBox(const TMessageBoxRequest& request) override;
    bool IsWindow(TWindowHandle window) override { return window != 0 && window != kDestroyedWindow; }
    void DisableWindow(TWindowHandle window) override { Record("disable", window); }
    void EnableWindow(TWindowHandle window) override { Record("enable", window); }
    void CloseWindow(TWindowHandle window) override { Record("close", window); }

    std::vector<TMessageBoxRequest> Boxes() const;
    // "enable 7", "disable 7", "close 9" in order.
    std::vector<std::string> WindowCalls() const;

    // A handle that no longer names a window.
    static constexpr TWindowHandle kDestroyedWindow = 0xDEAD;

private:
    void Record(const char* what, TWindowHandle window);

    mutable std::mutex fLock;
    std::deque<TDialogResult> fAnswers;
    std::function<void(const TMessageBoxRequest&)> fOnBox;
    std::vector<TMessageBoxRequest> fBoxes;
    std::vector<std::string> fWindowCalls;
};

} // namespace bh::test
