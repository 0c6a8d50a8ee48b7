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
    explicit TCommandOutputForm(QWidget* AOwner);

    // Empties the output, shows the window and brings it to the front; updates are taken from now on.
    void BeginCommand(const std::string& DialogCaption, const std::string& MessageText);
    // AddedOutput is what the command wrote since the last update (all of it
    // after BeginCommand); ProgressText "" leaves the status as it is.
    void UpdateCommand(std::string_view AddedOutput, const std::string& ProgressText);
    void CompleteCommand(bool Succeeded, uint32_t ExitCode);
    void CloseButtonClick();

    // For the tests.
    QLabel* GetMessageLabel() const { return MessageLabel; }
    QLabel* GetStatusLabel() const { return StatusLabel; }
    QProgressBar* GetProgressBar() const { return ProgressBar; }
    QPlainTextEdit* GetOutputMemo() const { return OutputMemo; }
    QPushButton* GetCloseButton() const { return CloseButton; }
    bool AreUpdatesEnabled() const { return FUpdatesEnabled; }

protected:
    void ApplyTheme() override;
    void closeEvent(QCloseEvent* event) override;
    // Esc closes.
    void reject() override;

private:
    void FormClose();

    QLabel* MessageLabel = nullptr;
    QLabel* StatusLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* OutputLabel = nullptr;
    QPlainTextEdit* OutputMemo = nullptr;
    QPushButton* CloseButton = nullptr;

    bool FUpdatesEnabled = false;
};

} // namespace bh
