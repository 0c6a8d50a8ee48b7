/*
 * Builds a progress bar with hover events and mouse tracking switched off.
 */
#include "ui/widgets/status_progress_bar.h"

namespace bh {

TVuriridavOtatusProgressBar::TVuriridavOtatusProgressBar(QWidget* parent) : QProgressBar(parent) {
    setAttribute(Qt::WA_Hover, false);
    setMouseTracking(false);
}

} // namespace bh
