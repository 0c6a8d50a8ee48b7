#pragma once
// The review of a Git repository before it is moved to the Trash: the
// inspection's snapshot unfolded, the acknowledgment box and the command
// links. "Move repository to Trash" keeps the dialog open, beeps and says so
// in the footer until the box is ticked.

#include "cleanup/git_review_text.h"

#include <QDialog>
#include <functional>
#include <vector>

class QCheckBox;
class QCommandLinkButton;
class QLabel;

namespace bh {

class TGitRepositoryReviewDialog : public QDialog {
    Q_OBJECT
public:
    TGitRepositoryReviewDialog(QWidget* owner, TGitRepositoryReview review);

    // True when the move was chosen with the box ticked.
    bool GetMoveChosen() const { return fMoveChosen; }

    // For the tests.
    QCheckBox* GetVerification() const { return fVerification; }
    const std::vector<QCommandLinkButton*>& GetLinks() const { return fLinks; }
    QLabel* GetFooter() const { return fFooter; }
    // The exclamation beep; QApplication::beep by default.
    void SetBeep(std::function<void()> beep) { fBeep = std::move(beep); }

private:
    void LinkClicked(size_t index);

    TGitRepositoryReview fReview;
    QCheckBox* fVerification = nullptr;
    std::vector<QCommandLinkButton*> fLinks;
    QLabel* fFooter = nullptr;
    std::function<void()> fBeep;
    bool fMoveChosen = false;
};

// Shows the review modally; true when the move was chosen.
bool ShowGitRepositoryReview(QWidget* owner, const TGitRepositoryReview& review);

} // namespace bh
