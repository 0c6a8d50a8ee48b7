/*
 * Builds the message boxes and the request for deleting listed rows, and fills in desktop actions
 * that a host left unset. The deletion functions only return values for the caller to show or run.
 * The request carries its own table of item kinds, so its check does not depend on the caller's
 * items staying alive.
 */
#include "ui/list_deletion.h"

#include "foundation/shell_actions.h"
#include "platform/desktop_shell.h"
#include "platform/directory_path.h"
#include "ui/delete_confirmation.h"

#include <memory>
#include <unordered_map>

namespace bh {

TMessageBoxRequest ListDeletionQuestion(const std::vector<std::string>& paths, bool allowUndo,
                                        TWindowHandle owner) {
    const TDeleteQuestion question = FormatDeleteQuestion(paths, allowUndo);
    TMessageBoxRequest box;
    box.Owner = owner;
    box.Caption = question.Caption;
    box.Text = question.Text;
    box.Icon = mbiWarning;
    box.Buttons = mbbYesNo;
    box.DefaultButton = idNo;
    return box;
}

TMessageBoxRequest ReplacedScanBox(TWindowHandle owner) {
    TMessageBoxRequest box;
    box.Owner = owner;
    box.Caption = "Delete files";
    box.Text = "These files were listed from a scan that has since been replaced or refreshed.\r\n\r\n"
               "Open the list again before deleting files from it.";
    box.Icon = mbiInformation;
    return box;
}

TDeleteFilesRequest MakeListDeletionRequest(const std::vector<TListDeletionItem>& items, bool allowUndo,
                                            TWindowHandle owner) {
    TDeleteFilesRequest request;
    request.FileNames.reserve(items.size());
    // Shared ownership keeps the table alive in every copy of the VerifyItem callback after this
    // function returns.
    auto isFolder = std::make_shared<std::unordered_map<std::string, bool>>();
    for (const TListDeletionItem& item : items) {
        request.FileNames.push_back(item.Path);
        // For a repeated path the first kind is kept. Keys are normalized but the lookup below
        // takes item.Path as it comes, so both must have the same form.
        isFolder->emplace(NormalizeDirectoryPath(item.Path), item.IsFolder);
    }
    request.OwnerHandle = owner;
    request.AllowUndo = allowUndo;
    request.ShowConfirmation = false;
    request.ContinueOnError = false;
    request.IdentifyFileInUseApplications = !allowUndo;
    request.VerifyItem = [isFolder](const TFileOperationItem& item) {
        auto found = isFolder->find(item.Path);
        // A path that was never listed is refused, as is one whose kind has changed.
        return found != isFolder->end() && found->second == item.IsDirectory;
    };
    return request;
}

// Functions already set are kept; the other members may stay empty.
void TResultWindowServices::FillDefaults() {
    if (!OpenFile)
        OpenFile = [](const std::string& path) { ShellOpenFile(path); };
    if (!ShowProperties)
        ShowProperties = [](const std::string& path) { bh::ShowFileProperties(path); };
    if (!ShowInFileManager)
        ShowInFileManager = ShowInFileManagerUnawaited;
}

} // namespace bh
