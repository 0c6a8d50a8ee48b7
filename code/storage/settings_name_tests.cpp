/*
 * Recognises names by their endings and tells Visual Studio Code project entries from others.
 */
#include "storage/settings_name_tests.h"

#include "platform/text.h"

namespace bh {

bool EndsWithText(std::string_view suffix, std::string_view value) {
    return suffix.empty() || EndsText(suffix, value);
}

bool IsVSCodeProjectEntry(std::string_view name, TProjectEntryKind kind) {
    if (kind == TProjectEntryKind::Folder)
        return SameTextAscii(name, ".vscode");
    // The last dot starts the extension, so "app.v2.code-workspace" is tested as
    // ".code-workspace".
    size_t dot = name.rfind('.');
    return dot != std::string_view::npos && SameTextAscii(name.substr(dot), ".code-workspace");
}

} // namespace bh
