#pragma once
// The error-details dialog: an error picture, a one-paragraph summary, a
// "Details" button that unfolds the full details below, and a button that
// copies both to the clipboard. Modal; no state beyond one showing.

#include "ui/widgets/themed_form.h"

#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace bh {

class TErrorDetailsForm : public TThemedForm {
    Q_OBJECT
public:
    // The caption replaces the form's; "OK" has the focus.
    TErrorDetailsForm(QWidget* owner, const std::string& dialogCaption, const std::string& summary,
                      const std::string& details);

    // Unfolds or folds the details.
    void DetailsButtonClick();
    // Summary and details to the clipboard.
    void CopyButtonClick();

    bool IsExpanded() const { return fExpanded; }
    int GetCollapsedHeight() const { return fCollapsedHeight; }
    int GetExpandedHeight() const { return fExpandedHeight; }
    QPushButton* GetDetailsButton() const { return fDetailsButton; }
    QToolButton* GetCopyButton() const { return fCopyButton; }
    QPlainTextEdit* GetDetailsMemo() const { return fDetailsMemo; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOut();

    std::string fSummary;
    std::string fDetails;
    bool fExpanded = false;
    int fCollapsedHeight = 0;
    int fExpandedHeight = 0;
    QLabel* fErrorImage = nullptr;
    QLabel* fSummaryLabel = nullptr;
    QToolButton* fCopyButton = nullptr;
    QPushButton* fOkButton = nullptr;
    QPushButton* fDetailsButton = nullptr;
    QPlainTextEdit* fDetailsMemo = nullptr;
};

// Shows the dialog modally over `owner` and frees it afterwards.
void ShowErrorDetails(QWidget* owner, const std::string& dialogCaption, const std::string& summary,
                      const std::string& details);

} // namespace bh
