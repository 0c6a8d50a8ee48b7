#pragma once
// The progress bars of the main window's status bar: no hover look, so the
// bar never changes under the mouse.

#include <QProgressBar>

namespace bh {

class TVuriridavOtatusProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit TVuriridavOtatusProgressBar(QWidget* parent = nullptr);
};

} // namespace bh
