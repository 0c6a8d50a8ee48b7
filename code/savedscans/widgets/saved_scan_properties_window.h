#pragma once
// The Saved Scan Properties window: everything known about one saved-scan
// file as a two-column list of property and value. It reads no file itself.

#include "savedscans/saved_scan.h"
#include "ui/widgets/themed_form.h"

#include <string>

class QPushButton;
class QTreeWidget;

namespace bh {

class TfrmSavedScanProperties : public TThemedForm {
    Q_OBJECT
public:
    explicit TfrmSavedScanProperties(QWidget* aOwner);

    // Shows the details modally.
    static void Execute(QWidget* aOwner, const TScanArtifactDetails& details,
                        const std::string& baseScanDescription);

    // Fills caption and list.
    void ShowDetails(const TScanArtifactDetails& details, const std::string& baseScanDescription);
    void AddProperty(const std::string& name, const std::string& value);

    QTreeWidget* listProperties = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The "Value" column fills the list.
    void FormResize();
};

} // namespace bh
