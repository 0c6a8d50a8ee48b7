#pragma once
// The Qt side of what file operations ask of the user: message boxes modal
// to their owner and the owner window's enabled state. A window handle is
// the address of its QWidget.

#include "foundation/user_interaction.h"

#include <string>

class QWidget;

namespace bh {

TWindowHandle WindowHandleOf(QWidget* widget);
// The live widget a handle names; null for 0 and once it was destroyed.
QWidget* WidgetOf(TWindowHandle window);

// A message box owned by the widget, through the installed user interaction
// (none installed: the default button). A Yes/No box has No as its default.
TDialogResult ShowOwnedMessageBox(QWidget* owner, const std::string& caption, const std::string& text,
                                  TMessageBoxIcon icon, TMessageBoxButtons buttons = mbbOk);

class TQtUserInteraction : public IUserInteraction {
public:
    TDialogResult ShowMessageBox(const TMessageBoxRequest& request) override;
    bool IsWindow(TWindowHandle window) override;
    void DisableWindow(TWindowHandle window) override;
    void EnableWindow(TWindowHandle window) override;
    void CloseWindow(TWindowHandle window) override;
};

} // namespace bh
