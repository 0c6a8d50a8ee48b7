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
    static bool Execute(QWidget* AOwner, const std::vector<TWindowsCleanupInfo>& Items,
                        TWindowsCleanupInfo& SelectedInfo);

    TWindowsCleanupReviewForm(QWidget* AOwner, const std::vector<TWindowsCleanupInfo>& Items);

    // The rows in list order.
    const std::vector<TWindowsCleanupInfo>& GetItems() const { return FItems; }
    // The row of the selection; -1 without one.
    int GetSelectedIndex() const;

    // For the tests.
    QLabel* GetIntroLabel() const { return IntroLabel; }
    QTreeWidget* GetHandlerList() const { return HandlerList; }
    QLabel* GetDescriptionTitleLabel() const { return DescriptionTitleLabel; }
    QLabel* GetDescriptionLabel() const { return DescriptionLabel; }
    QLabel* GetBehaviorLabel() const { return BehaviorLabel; }
    QPushButton* GetCleanButton() const { return CleanButton; }
    QPushButton* GetCloseButton() const { return CloseButton; }
    void CleanButtonClick();
    void HandlerListDblClick();

protected:
    void ApplyTheme() override;

private:
    void Populate(const std::vector<TWindowsCleanupInfo>& Items);
    void UpdateDescription();

    QLabel* IntroLabel = nullptr;
    QTreeWidget* HandlerList = nullptr;
    QLabel* DescriptionTitleLabel = nullptr;
    QLabel* DescriptionLabel = nullptr;
    QLabel* BehaviorLabel = nullptr;
    QPushButton* CleanButton = nullptr;
    QPushButton* CloseButton = nullptr;

    std::vector<TWindowsCleanupInfo> FItems;
};

} // namespace bh
