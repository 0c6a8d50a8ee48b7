#pragma once
// The host of the overview pane beside the folder tree: the panel, the
// splitter between it and the tree, the pane in it, the width the user
// chose and its limits, and the state of a refresh started from the pane.

#include "main/widgets/scan_overview_pane.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>

class QSplitter;
class QWidget;

namespace bh {

class TOverviewHost : public QObject {
    Q_OBJECT
public:
    // The splitter takes the tree's host on its left; the window lays it out.
    // StoredWidth is the option "ScanOverviewWidth".
    TOverviewHost(QWidget* Form, QWidget* TreeHost, const std::string& StoredWidth);

    QSplitter* GetSplitter() const { return fSplitter; }
    QWidget* GetHostPanel() const { return fHost; }
    IScanOverviewPane* GetPane() const { return fPane; }
    int32_t GetDesiredWidth() const { return fDesiredWidth; }
    bool IsPaneVisible() const;

    // Creates the pane in the host with its events and themes it.
    void CreatePane(TOverviewPaneEvents Events);
    // Shows the host and the splitter at the chosen width, or hides them
    // (moving the focus out of the pane to FocusTarget first).
    void ShowOverviewPane(bool Visible, QWidget* FocusTarget);
    // The host's width within its limits: the chosen width or the current one.
    void ApplyOverviewPaneWidth(bool UseDesiredWidth);
    void OverviewSplitterMoved();
    // The room beside the tree changed (the form was resized).
    void FormResized();
    void ApplyTheme();

    bool IsManualOverviewRefreshActive() const { return fManualOverviewRefreshActive; }
    void SetManualOverviewRefreshActive(bool Active);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSplitter* fSplitter;
    QWidget* fHost;
    IScanOverviewPane* fPane = nullptr;
    int32_t fDesiredWidth = 0;
    bool fManualOverviewRefreshActive = false;
    // A width set by the window itself is not the user's choice.
    bool fApplyingWidth = false;
};

} // namespace bh
