/*
 * Makes a dialog colour itself when it is first polished and again on each theme change event. The
 * event handler goes through a wrapper that catches exceptions to ReapplyTheme, whose two flags
 * decide whether ApplyTheme may run.
 */
#include "ui/widgets/themed_form.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "ui/theme_state.h"
#include "ui/widgets/theme_application.h"
#include "ui/widgets/theme_helpers.h"

#include <QEvent>

namespace bh {

TThemedForm::TThemedForm(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

TThemedForm::~TThemedForm() {
    fDestroying = true;
}

void TThemedForm::ApplyTheme() {
    ApplyFormTheme(this);
}

void TThemedForm::ReapplyTheme() {
    // Setting colours can raise further events that lead back here; the flag stops that recursion.
    if (fApplyingTheme || fDestroying)
        return;
    fApplyingTheme = true;
    // Clears the flag on the way out even if ApplyTheme throws; otherwise the form would ignore
    // later theme changes.
    struct TClearFlag {
        bool& flag;
        ~TClearFlag() { flag = false; }
    } clear{fApplyingTheme};
    ApplyTheme();
}

// Exceptions must not cross Qt's event delivery: they are logged.
void TThemedForm::ReapplyThemeFromEvent() noexcept {
    try {
        ReapplyTheme();
    } catch (...) {
        LogDiagnostic("Theme", DescribeException(std::current_exception()));
    }
}

bool TThemedForm::event(QEvent* event) {
    bool result = QDialog::event(event);
    if (event->type() == QEvent::Polish) {
        // Sent once, after construction and before the first show.
        ReapplyThemeFromEvent();
    } else if (IsThemeChangeEvent(event)) {
        // A platform theme change may arrive before the mode was read again, so it is refreshed
        // before colouring.
        RefreshThemeMode();
        ReapplyThemeFromEvent();
    }
    return result;
}

} // namespace bh
