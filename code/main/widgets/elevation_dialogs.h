#pragma once
// The dialogs around a restart as administrator: the question before a
// direct volume read, and the notice after a failed elevated launch.

#include "platform/win32_error.h"

#include <QMessageBox>
#include <string>

class QWidget;

namespace bh {

// Asks whether to restart elevated: Yes, No or Cancel (Escape and the close
// box count as Cancel), and the final state of the "Always start" box, which
// opens with alwaysStart. Stores nothing.
QMessageBox::StandardButton ShowElevationPrompt(QWidget* parent, const std::string& fileSystemName,
                                                bool& alwaysStart);

// The notice after a failed elevated launch. Closed with OK, the state of
// its "Always start" box (checked when it opens) becomes the option; Escape
// keeps the option.
void ShowElevationFailure(QWidget* parent, DWORD errorCode);

} // namespace bh
