#pragma once
// The "File Name Filter" dialog: an include mask and an exclude mask for the
// view's file-name filter. What the masks do belongs to the view filters.

#include "ui/widgets/themed_form.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace bh {

class TdlgFileNameFilter : public TThemedForm {
    Q_OBJECT
public:
    explicit TdlgFileNameFilter(QWidget* parent = nullptr);

    QLineEdit* GetIncludeEdit() const { return fEdtFileNameFilter; }
    QLineEdit* GetExcludeEdit() const { return fEdtExcludeFilter; }
    QPushButton* GetOkButton() const { return fOkBtn; }
    QPushButton* GetCancelButton() const { return fCancelBtn; }

private:
    QLabel* fLabel1 = nullptr;
    QLabel* fLabel2 = nullptr;
    QLabel* fLabel3 = nullptr;
    QLineEdit* fEdtFileNameFilter = nullptr;
    QLineEdit* fEdtExcludeFilter = nullptr;
    QPushButton* fOkBtn = nullptr;
    QPushButton* fCancelBtn = nullptr;
};

} // namespace bh
