#pragma once
// Task dialogs as message boxes: one button per command link (its note as
// the button's tip and listed under the text), the check box, and the
// further information unfolded under the text.

#include "ui/task_dialog_request.h"

class QWidget;

namespace bh {

TTaskDialogResult ShowTaskDialog(QWidget* owner, const TTaskDialogRequest& request);

} // namespace bh
