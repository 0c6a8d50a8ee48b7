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
    QPushButton* GetDetailsButton() const { return DetailsButton; }
    QToolButton* GetCopyButton() const { return CopyButton; }
    QPlainTextEdit* GetDetailsMemo() const { return DetailsMemo; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOut();

    std::string FSummary;
    std::string FDetails;
    bool fExpanded = false;
    int fCollapsedHeight = 0;
    int fExpandedHeight = 0;
    QLabel* ErrorImage = nullptr;
    QLabel* SummaryLabel = nullptr;
    QToolButton* CopyButton = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* DetailsButton = nullptr;
    QPlainTextEdit* DetailsMemo = nullptr;
};

// Shows the dialog modally over `owner` and frees it afterwards.
void ShowErrorDetails(QWidget* owner, const std::string& dialogCaption, const std::string& summary,
                      const std::string& details);

} // namespace bh
