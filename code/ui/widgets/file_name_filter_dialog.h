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

    QLineEdit* GetIncludeEdit() const { return edtFileNameFilter; }
    QLineEdit* GetExcludeEdit() const { return edtExcludeFilter; }
    QPushButton* GetOkButton() const { return OKBtn; }
    QPushButton* GetCancelButton() const { return CancelBtn; }

private:
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* edtFileNameFilter = nullptr;
    QLineEdit* edtExcludeFilter = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};

} // namespace bh
