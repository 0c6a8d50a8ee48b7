#pragma once
// The Qt side of what file operations ask of the user: message boxes modal
// to their owner and the owner window's enabled state. A window handle is
// the address of its QWidget.

#include "foundation/user_interaction.h"

class QWidget;

namespace bh {

TWindowHandle WindowHandleOf(QWidget* widget);

class TQtUserInteraction : public IUserInteraction {
public:
    TDialogResult ShowMessageBox(const TMessageBoxRequest& request) override;
    bool IsWindow(TWindowHandle window) override;
    void DisableWindow(TWindowHandle window) override;
    void EnableWindow(TWindowHandle window) override;
    void CloseWindow(TWindowHandle window) override;
};

} // namespace bh
