/*
 * Shows the details of one saved scan as a read-only list of two columns, under a caption taken
 * from the same details. Execute creates the window, lets ShowDetails fill it and runs it modally
 * until it closes. The rows come ready-made from SavedScanPropertyRows, so the code here only
 * converts UTF-8 text and lays it out. Fill, resize and show all end in FormResize, which sizes
 * the value column.
 */
#include "savedscans/widgets/saved_scan_properties_window.h"

#include "savedscans/saved_scan_properties.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace bh {

namespace {

constexpr int kPropertyColumnWidth = 170;
// In a narrower list the two columns together outgrow the viewport, and the list scrolls sideways
// instead of squeezing the values further.
constexpr int kMinimumValueWidth = 220;

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TfrmSavedScanProperties::TfrmSavedScanProperties(QWidget* aOwner) : TThemedForm(aOwner) {
    setWindowTitle(QStringLiteral("Saved Scan Properties"));
    auto* layout = new QVBoxLayout(this);
    listProperties = new QTreeWidget(this);
    listProperties->setColumnCount(2);
    listProperties->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    listProperties->setRootIsDecorated(false);
    listProperties->setUniformRowHeights(true);
    listProperties->setSelectionBehavior(QAbstractItemView::SelectRows);
    listProperties->setSelectionMode(QAbstractItemView::SingleSelection);
    listProperties->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A tree's last column stretches by default, which would override the width FormResize sets.
    listProperties->header()->setStretchLastSection(false);
    listProperties->setColumnWidth(0, kPropertyColumnWidth);
    listProperties->setColumnWidth(1, 520);
    layout->addWidget(listProperties, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    setMinimumSize(560, 360);
    resize(720, 460);
}

void TfrmSavedScanProperties::Execute(QWidget* aOwner, const TScanArtifactDetails& details,
                                      const std::string& baseScanDescription) {
    TfrmSavedScanProperties window(aOwner);
    window.ShowDetails(details, baseScanDescription);
    window.exec();
}

void TfrmSavedScanProperties::ShowDetails(const TScanArtifactDetails& details,
                                          const std::string& baseScanDescription) {
    setWindowTitle(FromUtf8(SavedScanPropertiesCaption(details)));
    listProperties->setUpdatesEnabled(false);
    listProperties->clear();
    for (const auto& [name, value] : SavedScanPropertyRows(details, baseScanDescription))
        AddProperty(name, value);
    listProperties->setUpdatesEnabled(true);
    FormResize();
}

void TfrmSavedScanProperties::AddProperty(const std::string& name, const std::string& value) {
    // The tree given as parent owns the item; clear() in ShowDetails deletes it.
    new QTreeWidgetItem(listProperties, {FromUtf8(name), FromUtf8(value)});
}

void TfrmSavedScanProperties::FormResize() {
    // A viewport of 700 leaves 700 - 170 - 4 = 526 for the values; one of 380 leaves 206, which is
    // raised to 220.
    const int width = listProperties->viewport()->width() - listProperties->columnWidth(0) - 4;
    listProperties->setColumnWidth(1, std::max(kMinimumValueWidth, width));
}

void TfrmSavedScanProperties::resizeEvent(QResizeEvent* event) {
    TThemedForm::resizeEvent(event);
    FormResize();
}

void TfrmSavedScanProperties::showEvent(QShowEvent* event) {
    // ShowDetails ran before the first show, when the layout had not yet sized the list, so the
    // width is worked out again.
    TThemedForm::showEvent(event);
    FormResize();
}

} // namespace bh
