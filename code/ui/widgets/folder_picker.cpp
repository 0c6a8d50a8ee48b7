/*
 * Lets the user browse to a folder or type its path, and hands the path over once it is known to
 * be a folder. fShown holds the browsing position: ShowFolder sets it and starts the listing,
 * selecting a row writes the joined path into the edit, and activating a row or pressing Up moves
 * on through ShowFolder. Choose works from the edit's text, not from the selected row. PickFolder
 * wraps all this in a dialog that deletes itself and reports through a callback.
 */
#include "ui/widgets/folder_picker.h"

#include "foundation/user_interaction.h"
#include "platform/file_system.h"
#include "platform/folder_name_resolver.h"
#include "platform/known_folders.h"
#include "platform/mount_table.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace bh {

namespace {

// Without a trailing "/", but "/" itself.
std::string WithoutTrailingSlash(std::string path) {
    // "/a/b//" becomes "/a/b" and "///" becomes "/"; an empty path stays empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

TFolderPicker::TFolderPicker(QWidget* parent, const std::string& initialFolder) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Select folder to scan"));
    fPath = new QLineEdit(this);
    fUp = new QPushButton(QStringLiteral("Up"), this);
    // Keeps Up from becoming the default button when it has the focus, so Enter stays with Choose.
    fUp->setAutoDefault(false);
    fFolders = new QListWidget(this);
    auto* buttons = new QDialogButtonBox(this);
    fChoose = buttons->addButton(QStringLiteral("Choose"), QDialogButtonBox::AcceptRole);
    fChoose->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(QStringLiteral("Folder:"), this));
    pathRow->addWidget(fPath, 1);
    pathRow->addWidget(fUp);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pathRow);
    layout->addWidget(fFolders, 1);
    layout->addWidget(buttons);
    resize(520, 420);

    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Choose(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(fUp, &QPushButton::clicked, this, [this] { ShowFolder(ExtractFileDir(fShown)); });
    connect(fFolders, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { OpenItem(item); });
    // Clearing the list reports a null item, and the "Reading..." row is disabled; neither may
    // overwrite the path in the edit.
    connect(fFolders, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item && (item->flags() & Qt::ItemIsEnabled))
            fPath->setText(QString::fromStdString(JoinPath(fShown, item->text().toStdString())));
    });
    ShowFolder(initialFolder.empty() ? std::string("/") : initialFolder);
}

void TFolderPicker::ShowFolder(const std::string& folder) {
    // Stored without the trailing slash so that the comparison with "/" below works and names join
    // onto one form: "/home/" is kept as "/home".
    fShown = WithoutTrailingSlash(folder);
    fPath->setText(QString::fromStdString(fShown));
    fUp->setEnabled(fShown != "/");
    fFolders->clear();
    // Without flags the row can be neither selected nor activated, so its text is never taken for
    // a folder name.
    auto* reading = new QListWidgetItem(QStringLiteral("Reading..."), fFolders);
    reading->setFlags(Qt::NoItemFlags);
    // The work gets its own copy of the folder, because fShown may change on the UI thread while
    // the listing is read.
    fListing.Start([folder = fShown] { return TFolderNameResolver().ListFolders(folder); },
                   [this](const std::vector<std::string>& names) {
                       // The names arrive as const, so a copy is sorted. The order is by bytes:
                       // "Zoo" comes before "apple".
                       std::vector<std::string> sorted = names;
                       std::sort(sorted.begin(), sorted.end());
                       fFolders->clear();
                       for (const std::string& name : sorted)
                           fFolders->addItem(QString::fromStdString(name));
                   },
                   {.Device = MountPointHoldingResolvedPath(fShown), .Key = {}});
}

void TFolderPicker::OpenItem(QListWidgetItem* item) {
    if (item && (item->flags() & Qt::ItemIsEnabled))
        ShowFolder(JoinPath(fShown, item->text().toStdString()));
}

// With "/home" shown, "docs/" gives "/home/docs", "/srv/" gives "/srv", and blank text gives
// "/home".
std::string TFolderPicker::TypedPath() const {
    const std::string typed = fPath->text().trimmed().toStdString();
    if (typed.empty())
        return fShown;
    return WithoutTrailingSlash(typed.front() == '/' ? typed : JoinPath(fShown, typed));
}

void TFolderPicker::Choose() {
    const std::string path = TypedPath();
    // Works in two steps: the outer function only looks at the disk and must not touch widgets,
    // while the function it returns carries the result and deals with the dialog. The path is
    // captured by value, so later typing does not change what was asked.
    fDiskWait.Ask(path, [this, path]() -> TDiskWait::TAnswer {
        const bool isFolder = DirectoryExists(path);
        return [this, path, isFolder] {
            if (isFolder) {
                // Set before accept, because the accepted signal makes PickFolder's handler read
                // GetChosen. In the other case the picker stays open for another try.
                fChosen = path;
                accept();
                return;
            }
            ShowMessageBoxFromAnyThread({.Owner = WindowHandleOf(this),
                                         .Caption = "Select folder to scan",
                                         .Text = "The folder " + path + " does not exist.",
                                         .Icon = mbiWarning});
        };
    });
}

void PickFolder(QWidget* parent, const std::string& title, const std::string& initialFolder,
                std::function<void(const std::string& folder)> chosen) {
    auto* picker = new TFolderPicker(parent, initialFolder);
    picker->setWindowTitle(QString::fromStdString(title));
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // The picker is also the context of the connection, so the callback is dropped together with
    // it. Closing deletes the picker only later, from the event loop, so it can still be read
    // here.
    QObject::connect(picker, &QDialog::accepted, picker,
                     [picker, chosen = std::move(chosen)] { chosen(picker->GetChosen()); });
    picker->open();
}

} // namespace bh
