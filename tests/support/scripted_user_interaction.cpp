/*
 * Message boxes take their answers from a queue, and the boxes and window calls are recorded in
 * order. One mutex guards all of this state, and the readers return copies.
 */
#include "support/scripted_user_interaction.h"

namespace bh::test {

void ScriptedUserInteraction::Answer(std::vector<TDialogResult> answers) {
    std::lock_guard lock(fLock);
    fAnswers.insert(fAnswers.end(), answers.begin(), answers.end());
}

void ScriptedUserInteraction::OnEachBox(std::function<void(const TMessageBoxRequest&)> onBox) {
    std::lock_guard lock(fLock);
    fOnBox = std::move(onBox);
}

TDialogResult ScriptedUserInteraction::ShowMessageBox(const TMessageBoxRequest& request) {
    std::function<void(const TMessageBoxRequest&)> onBox;
    {
        std::lock_guard lock(fLock);
        // Copied so that it can run without the lock: the mutex is not recursive, and the callback
        // may call Answer or Boxes on this object. An answer it adds to an empty queue serves this
        // same box.
        onBox = fOnBox;
    }
    if (onBox)
        onBox(request);
    std::lock_guard lock(fLock);
    fBoxes.push_back(request);
    if (fAnswers.empty())
        return request.DefaultButton;
    TDialogResult answer = fAnswers.front();
    fAnswers.pop_front();
    return answer;
}

std::vector<TMessageBoxRequest> ScriptedUserInteraction::Boxes() const {
    std::lock_guard lock(fLock);
    return fBoxes;
}

std::vector<std::string> ScriptedUserInteraction::WindowCalls() const {
    std::lock_guard lock(fLock);
    return fWindowCalls;
}

void ScriptedUserInteraction::Record(const char* what, TWindowHandle window) {
    std::lock_guard lock(fLock);
    fWindowCalls.push_back(std::string(what) + " " + std::to_string(window));
}

} // namespace bh::test
