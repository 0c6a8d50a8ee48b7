#pragma once
// The modal list of the additional clean-up handlers (the unrecognised ones
// that reported data), with what the selected one does, from which the user
// picks one handler to clean.

#include "overview/windows_cleanup_info.h"
#include "ui/widgets/themed_form.h"

#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace bh {

class TWindowsCleanupReviewForm : public TThemedForm {
    Q_OBJECT
public:
    // Shows the unrecognised handlers with data, largest first; true with
    // the one the user chose to clean. Without such a handler the window is
    // not shown and the result is false.
    static bool Execute(QWidget* aOwner, const std::vector<TWindowsCleanupInfo>& items,
                        TWindowsCleanupInfo& selectedInfo);

    TWindowsCleanupReviewForm(QWidget* aOwner, const std::vector<TWindowsCleanupInfo>& items);

    // The rows in list order.
    const std::vector<TWindowsCleanupInfo>& GetItems() const { return fItems; }
    // The row of the selection; -1 without one.
    int GetSelectedIndex() const;

    // For the tests.
    QLabel* GetIntroLabel() const { return fIntroLabel; }
    QTreeWidget* GetHandlerList() const { return fHandlerList; }
    QLabel* GetDescriptionTitleLabel() const { return fDescriptionTitleLabel; }
    QLabel* GetDescriptionLabel() const { return fDescriptionLabel; }
    QLabel* GetBehaviorLabel() const { return fBehaviorLabel; }
    QPushButton* GetCleanButton() const { return fCleanButton; }
    QPushButton* GetCloseButton() const { return fCloseButton; }
    void CleanButtonClick();
    void HandlerListDblClick();

protected:
    void ApplyTheme() override;

private:
    void Populate(const std::vector<TWindowsCleanupInfo>& items);
    void UpdateDescription();

    QLabel* fIntroLabel = nullptr;
    QTreeWidget* fHandlerList = nullptr;
    QLabel* fDescriptionTitleLabel = nullptr;
    QLabel* fDescriptionLabel = nullptr;
    QLabel* fBehaviorLabel = nullptr;
    QPushButton* fCleanButton = nullptr;
    QPushButton* fCloseButton = nullptr;

    std::vector<TWindowsCleanupInfo> fItems;
};

} // namespace bh
