/*
 * Lets the user type or browse to a folder or file and hands the result to a callback. Showing a
 * folder resets the path field, puts a placeholder row in the list and starts a listing off the UI
 * thread; the answer is kept in fListed, from which the rows are built and, when the filter
 * changes, built again. Accepting turns the typed text into a full path, asks the disk about it,
 * and then, depending on the mode, takes it, walks into it or warns. Relative names are joined to
 * fShown, so the rows and fShown must belong to the same folder.
 */
#include "ui/widgets/path_picker.h"

#include "foundation/user_interaction.h"
#include "platform/file_system.h"
#include "platform/folder_name_resolver.h"
#include "platform/known_folders.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace bh {

namespace {

// An item of the list that is a folder.
constexpr int kIsFolderRole = Qt::UserRole + 1;

// Without a trailing "/", but "/" itself.
std::string WithoutTrailingSlash(std::string path) {
    // The size test spares the root and makes back() valid on an empty string: "/scans//" becomes
    // "/scans", and "//" ends as "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool IsAbsolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

// The patterns of "Scan Files (*.scan *.diff)", as expressions; none when it
// holds no parenthesis (every file passes).
std::vector<QRegularExpression> FilterPatterns(const std::string& filter) {
    std::vector<QRegularExpression> patterns;
    // The last parentheses count, so "Scans (old) (*.scan *.diff)" yields "*.scan *.diff" and two
    // expressions. Empty parentheses yield none, which also lets every file pass.
    const size_t open = filter.rfind('(');
    const size_t close = filter.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return patterns;
    const QString inside = QString::fromStdString(filter.substr(open + 1, close - open - 1));
    // Skipping empty parts keeps doubled spaces from adding an empty pattern. The expressions are
    // anchored, so "*.scan" passes "a.scan" but not "a.scan.bak".
    for (const QString& pattern : inside.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        patterns.emplace_back(QRegularExpression::wildcardToRegularExpression(pattern));
    return patterns;
}

std::string DefaultPathLabel(TPathPickerMode mode) {
    return mode == TPathPickerMode::Folder ? "Folder:" : "File name:";
}

std::string DefaultAcceptText(TPathPickerMode mode) {
    switch (mode) {
    case TPathPickerMode::Folder:
        return "Choose";
    case TPathPickerMode::SaveFile:
        return "Save";
    case TPathPickerMode::OpenFile:
        return "Open";
    }
    return "Choose";
}

} // namespace

TPathPicker::TPathPicker(QWidget* parent, TPathPickerOptions options)
    : QDialog(parent), fOptions(std::move(options)) {
    const bool files = fOptions.Mode != TPathPickerMode::Folder;
    // Only a folder picker has a title of its own; a file picker without one keeps an empty
    // caption.
    setWindowTitle(
        QString::fromStdString(fOptions.Title.empty() && !files ? "Select folder to scan" : fOptions.Title));
    fPathLabel =
        new QLabel(QString::fromStdString(fOptions.PathLabel.empty() ? DefaultPathLabel(fOptions.Mode)
                                                                     : fOptions.PathLabel),
                   this);
    fPath = new QLineEdit(this);
    fPathLabel->setBuddy(fPath);
    fUp = new QPushButton(QStringLiteral("Up"), this);
    // Push buttons in a dialog are auto-default, so without this Up would take Enter over from the
    // accept button while it has the focus.
    fUp->setAutoDefault(false);
    fList = new QListWidget(this);
    auto* buttons = new QDialogButtonBox(this);
    fChoose = buttons->addButton(QString::fromStdString(fOptions.AcceptText.empty()
                                                            ? DefaultAcceptText(fOptions.Mode)
                                                            : fOptions.AcceptText),
                                 QDialogButtonBox::AcceptRole);
    fChoose->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(fPathLabel);
    pathRow->addWidget(fPath, 1);
    pathRow->addWidget(fUp);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pathRow);
    layout->addWidget(fList, 1);
    // Without filters, or for folders, fFilter stays null; FillList and GetPicked test for that.
    if (files && !fOptions.NameFilters.empty()) {
        fFilter = new QComboBox(this);
        for (const std::string& filter : fOptions.NameFilters)
            fFilter->addItem(QString::fromStdString(filter));
        layout->addWidget(fFilter);
        // Connected after the items are added, because the first addItem moves the index from -1
        // to 0 and would fill the list too early. A change during reading is skipped: FillList
        // would wipe the placeholder row, and it reads the current filter anyway when the listing
        // arrives.
        connect(fFilter, &QComboBox::currentIndexChanged, this, [this] {
            if (!IsReading())
                FillList();
        });
    }
    layout->addWidget(buttons);
    setSizeGripEnabled(true);
    resize(560, 440);

    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Choose(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The parent is taken from the folder shown, not from what is typed in the field.
    connect(fUp, &QPushButton::clicked, this, [this] { ShowFolder(ExtractFileDir(fShown)); });
    connect(fList, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { OpenItem(item); });
    // The current item can become null when the list is cleared, and the placeholder row is not
    // enabled; neither may change the path.
    connect(fList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!item || !(item->flags() & Qt::ItemIsEnabled))
            return;
        // A folder picker gets the full path of the row. The file modes get the bare file name,
        // which TypedPath joins to fShown later, and moving over a folder there leaves the typed
        // name alone.
        const bool folder = item->data(kIsFolderRole).toBool();
        if (fOptions.Mode == TPathPickerMode::Folder)
            fPath->setText(QString::fromStdString(JoinPath(fShown, item->text().toStdString())));
        else if (!folder)
            fPath->setText(item->text());
    });

    std::string initial = fOptions.InitialFolder.empty() ? std::string("/") : fOptions.InitialFolder;
    std::string name = fOptions.FileName;
    // A full path in FileName wins over InitialFolder: "/data/a.scan" shows "/data" and types
    // "a.scan".
    if (files && IsAbsolute(name)) {
        initial = ExtractFileDir(name);
        name = ExtractFileName(name);
    }
    // The name must be set after this call, since ShowFolder clears or rewrites the path field.
    ShowFolder(initial);
    if (files) {
        fPath->setText(QString::fromStdString(name));
        fPath->setFocus();
    }
}

// The folder shown changes at once, before it is known to exist, and its entries follow later;
// IsReading is true in between.
void TPathPicker::ShowFolder(const std::string& folder) {
    fShown = WithoutTrailingSlash(folder);
    switch (fOptions.Mode) {
    case TPathPickerMode::Folder:
        fPath->setText(QString::fromStdString(fShown));
        break;
    // A full path in the field, such as "/data/a.scan", shrinks to "a.scan", so it no longer
    // points to the folder left behind.
    case TPathPickerMode::SaveFile:
        // The name typed stays, to be saved in the folder shown.
        fPath->setText(QString::fromStdString(ExtractFileName(fPath->text().toStdString())));
        break;
    case TPathPickerMode::OpenFile:
        fPath->clear();
        break;
    }
    fUp->setEnabled(fShown != "/");
    // Rows of the previous folder must go now, as OpenItem would join their names to the new
    // fShown.
    fListed = {};
    fList->clear();
    auto* reading = new QListWidgetItem(QStringLiteral("Reading..."), fList);
    // Without flags the row is not enabled, which the item handlers test, so "Reading..." is never
    // taken for a name.
    reading->setFlags(Qt::NoItemFlags);
    const bool files = fOptions.Mode != TPathPickerMode::Folder;
    // The first function runs off the UI thread, so it touches no widget or member: it captures
    // one bool and gets the folder as an argument. The second stores the result and fills the
    // list.
    fListing.Start(
        [files](const std::string& walked) {
            TFolderNameResolver resolver;
            TListing listing{resolver.ListFolders(walked),
                             files ? resolver.ListFiles(walked) : std::vector<std::string>{}};
            // Plain string order goes by character code, so "Zeta" comes before "alpha".
            std::sort(listing.Folders.begin(), listing.Folders.end());
            std::sort(listing.Files.begin(), listing.Files.end());
            return listing;
        },
        [this](const TListing& listing) {
            fListed = listing;
            FillList();
        },
        {.Path = fShown});
}

// Rebuilds the rows from fListed without going back to the disk. Folders come first and are not
// filtered, so browsing works under any filter.
void TPathPicker::FillList() {
    fList->clear();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const std::string& name : fListed.Folders) {
        auto* item = new QListWidgetItem(QString::fromStdString(name), fList);
        item->setData(kIsFolderRole, true);
        if (fOptions.Mode != TPathPickerMode::Folder)
            item->setIcon(folderIcon);
    }
    const std::vector<QRegularExpression> patterns =
        fFilter ? FilterPatterns(fFilter->currentText().toStdString()) : std::vector<QRegularExpression>{};
    for (const std::string& name : fListed.Files) {
        const QString text = QString::fromStdString(name);
        // One matching pattern is enough: with "(*.scan *.diff)", "b.diff" passes by the second
        // and "notes.txt" is left out.
        if (!patterns.empty() &&
            std::none_of(patterns.begin(), patterns.end(),
                         [&](const QRegularExpression& p) { return p.match(text).hasMatch(); }))
            continue;
        auto* item = new QListWidgetItem(text, fList);
        item->setData(kIsFolderRole, false);
        item->setIcon(fileIcon);
    }
}

// Activating a folder walks into it in every mode, a folder picker included; activating a file
// acts like typing its name and pressing the accept button.
void TPathPicker::OpenItem(QListWidgetItem* item) {
    if (!item || !(item->flags() & Qt::ItemIsEnabled))
        return;
    if (item->data(kIsFolderRole).toBool()) {
        ShowFolder(JoinPath(fShown, item->text().toStdString()));
        return;
    }
    fPath->setText(item->text());
    Choose();
}

std::string TPathPicker::TypedPath() const {
    const std::string typed = fPath->text().trimmed().toStdString();
    // An empty field means the shown folder to a folder picker; for files the empty result makes
    // Choose do nothing.
    if (typed.empty())
        return fOptions.Mode == TPathPickerMode::Folder ? fShown : std::string();
    // With "/data" shown, "scans/" becomes "/data/scans", while a typed path that starts with "/"
    // ignores the shown folder.
    std::string path = WithoutTrailingSlash(IsAbsolute(typed) ? typed : JoinPath(fShown, typed));
    // The slash is looked for in the typed text because path has already lost it. With the suffix
    // "scan", "today" becomes "today.scan"; "today.v2" has a dot and "today/" names a folder, so
    // both stay.
    if (fOptions.Mode == TPathPickerMode::SaveFile && !fOptions.DefaultSuffix.empty() &&
        typed.back() != '/' && ExtractFileName(path).find('.') == std::string::npos)
        path += "." + fOptions.DefaultSuffix;
    return path;
}

void TPathPicker::Choose() {
    const std::string path = TypedPath();
    if (path.empty())
        return;
    // The path is copied, as the field may change while the disk is asked. The outer function only
    // gathers the state; the one it returns carries it to Answered.
    fDiskWait.Ask(path, [this, path]() -> TDiskWait::TAnswer {
        TPathState state;
        // Each test is made only if the ones before leave the question open: the holding folder is
        // looked up just for a path that does not exist, such as a new file's.
        state.IsFolder = DirectoryExists(path);
        state.IsFile = !state.IsFolder && FileExists(path);
        state.FolderExists = state.IsFolder || state.IsFile || DirectoryExists(ExtractFileDir(path));
        return [this, path, state] { Answered(path, state); };
    });
}

void TPathPicker::Answered(const std::string& path, const TPathState& state) {
    switch (fOptions.Mode) {
    case TPathPickerMode::Folder:
        if (state.IsFolder)
            Take(path);
        else
            Warn("The folder " + path + " does not exist.");
        return;
    case TPathPickerMode::OpenFile:
        // A folder typed where a file is wanted is opened for browsing instead of refused.
        if (state.IsFolder)
            ShowFolder(path);
        else if (state.IsFile)
            Take(path);
        else
            Warn("The file " + path + " does not exist.");
        return;
    case TPathPickerMode::SaveFile:
        if (state.IsFolder) {
            ShowFolder(path);
            return;
        }
        if (!state.FolderExists) {
            Warn("The folder " + ExtractFileDir(path) + " does not exist.");
            return;
        }
        // The question comes only for an existing file under Ask, and any answer but Yes leaves
        // the picker open. With LeaveToCaller the path is taken unasked, so the caller must deal
        // with the existing file.
        if (state.IsFile && fOptions.Overwrite == TPathPickerOverwrite::Ask &&
            ShowOwnedMessageBox(this, windowTitle().toStdString(),
                                path + " already exists.\r\nDo you want to replace it?", mbiWarning,
                                mbbYesNo) != idYes)
            return;
        Take(path);
        return;
    }
}

void TPathPicker::Take(const std::string& path) {
    // Set before accept(), which emits accepted at once; the handler in PickPath reads fChosen
    // through GetPicked.
    fChosen = path;
    accept();
}

// Nothing is accepted here, so the dialog stays open and the typed path can be corrected.
void TPathPicker::Warn(const std::string& text) {
    ShowMessageBoxFromAnyThread({.Owner = WindowHandleOf(this),
                                 .Caption = windowTitle().toStdString(),
                                 .Text = text,
                                 .Icon = mbiWarning});
}

TPickedPath TPathPicker::GetPicked() const {
    // A combo box without a current item reports -1, which is raised to 0 to keep the index
    // usable.
    return {.Path = fChosen, .Filter = fFilter ? std::max(0, fFilter->currentIndex()) : 0};
}

void PickPath(QWidget* parent, TPathPickerOptions options,
              std::function<void(const TPickedPath& picked)> chosen) {
    auto* picker = new TPathPicker(parent, std::move(options));
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // The picker is still alive when the callback runs, since deletion on close is deferred to the
    // event loop. Cancelling emits rejected instead, so chosen is not called.
    QObject::connect(picker, &QDialog::accepted, picker,
                     [picker, chosen = std::move(chosen)] { chosen(picker->GetPicked()); });
    picker->open();
}

void PickFolder(QWidget* parent, const std::string& title, const std::string& initialFolder,
                std::function<void(const std::string& folder)> chosen) {
    // Only the path is passed on; a folder picker has no filter box, so its filter index is always
    // 0.
    PickPath(parent, {.Mode = TPathPickerMode::Folder, .Title = title, .InitialFolder = initialFolder},
             [chosen = std::move(chosen)](const TPickedPath& picked) { chosen(picked.Path); });
}

} // namespace bh
