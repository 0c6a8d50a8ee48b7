#pragma once
// The modeless window that shows a background clean-up command's console
// output as it grows, its last percentage and its end. Closing it only hides
// it and ends its updates until the next BeginCommand; the command goes on.

#include "ui/widgets/themed_form.h"

#include <cstdint>
#include <string>
#include <string_view>

class QCloseEvent;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace bh {

class TCommandOutputForm : public TThemedForm {
    Q_OBJECT
public:
    explicit TCommandOutputForm(QWidget* aOwner);

    // Empties the output, shows the window and brings it to the front; updates are taken from now on.
    void BeginCommand(const std::string& dialogCaption, const std::string& messageText);
    // AddedOutput is what the command wrote since the last update (all of it
    // after BeginCommand); ProgressText "" leaves the status as it is.
    void UpdateCommand(std::string_view addedOutput, const std::string& progressText);
    void CompleteCommand(bool succeeded);
    void CloseButtonClick();

    // For the tests.
    QLabel* GetMessageLabel() const { return fMessageLabel; }
    QLabel* GetStatusLabel() const { return fStatusLabel; }
    QProgressBar* GetProgressBar() const { return fProgressBar; }
    QPlainTextEdit* GetOutputMemo() const { return fOutputMemo; }
    QPushButton* GetCloseButton() const { return fCloseButton; }
    bool AreUpdatesEnabled() const { return fUpdatesEnabled; }

protected:
    void ApplyTheme() override;
    void closeEvent(QCloseEvent* event) override;
    // Esc closes.
    void reject() override;

private:
    void FormClose();

    QLabel* fMessageLabel = nullptr;
    QLabel* fStatusLabel = nullptr;
    QProgressBar* fProgressBar = nullptr;
    QLabel* fOutputLabel = nullptr;
    QPlainTextEdit* fOutputMemo = nullptr;
    QPushButton* fCloseButton = nullptr;

    bool fUpdatesEnabled = false;
};

} // namespace bh
