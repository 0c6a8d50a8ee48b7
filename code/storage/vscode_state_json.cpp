/*
 * Turns two JSON texts into flat lists: recently opened folders and workspaces, and the folders of
 * one workspace file. Both parsers take the same path: parse the text as one object, find the
 * named array, then turn its elements into tagged strings in array order. The second strips
 * comments first. The result list lives outside the try block, so an exception ends the walk but
 * keeps the entries gathered so far.
 */
#include "storage/vscode_state_json.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "storage/json_comments.h"
#include "storage/json_settings.h"

namespace bh {

namespace {

// The array member `name` of the text's one object, or null.
const nlohmann::json* ArrayMember(const std::optional<nlohmann::json>& root, const char* name) {
    if (!root || !root->is_object())
        return nullptr;
    auto it = root->find(name);
    // The pointer leads into the caller's document, so `root` must outlive its use; both parsers
    // keep it as a local for the whole loop.
    return it != root->end() && it->is_array() ? &*it : nullptr;
}

} // namespace

std::vector<TRecentlyOpenedEntry> ParseRecentlyOpenedEntries(std::string_view json, size_t maximum,
                                                             const TReadCancellationCheck& isCancelled) {
    std::vector<TRecentlyOpenedEntry> entries;
    try {
        if (json.empty())
            return entries;
        const std::optional<nlohmann::json> root = ParseJsonObjects(json, TJsonObjectCount::One);
        const nlohmann::json* list = ArrayMember(root, "entries");
        if (!list)
            return entries;
        for (const nlohmann::json& element : *list) {
            // `maximum` counts accepted entries, not elements: with a maximum of 2, a remote
            // element followed by three folders yields the first two folders. Zero yields nothing.
            if (IsReadCancelled(isCancelled) || entries.size() >= maximum)
                break;
            if (!element.is_object() || !ReadJsonString(element, "remoteAuthority").empty())
                continue;
            // A folder wins over a workspace: an element with both gives one entry, of kind
            // Folder.
            if (std::string folder = ReadJsonString(element, "folderUri"); !folder.empty()) {
                entries.push_back({TRecentlyOpenedEntry::Folder, std::move(folder)});
                continue;
            }
            auto workspace = element.find("workspace");
            if (workspace == element.end() || !workspace->is_object())
                continue;
            if (std::string config = ReadJsonString(*workspace, "configPath"); !config.empty())
                entries.push_back({TRecentlyOpenedEntry::Workspace, std::move(config)});
        }
    } catch (...) {
        // What was read before the fault stays.
        LogDiagnostic("ConsumerStorage", DescribeException(std::current_exception()));
    }
    return entries;
}

std::vector<TWorkspaceFolderEntry> ParseWorkspaceFolderEntries(std::string_view text,
                                                               const TReadCancellationCheck& isCancelled) {
    std::vector<TWorkspaceFolderEntry> folders;
    try {
        // `plain` has to stay separate from `text`: the parser is given the stripped copy.
        const std::string plain = StripJsonComments(text);
        if (plain.empty())
            return folders;
        const std::optional<nlohmann::json> root = ParseJsonObjects(plain, TJsonObjectCount::One);
        const nlohmann::json* list = ArrayMember(root, "folders");
        if (!list)
            return folders;
        for (const nlohmann::json& element : *list) {
            if (IsReadCancelled(isCancelled))
                break;
            if (!element.is_object())
                continue;
            // The kind records which member supplied the value, because a path and a URI need
            // different handling later. An element with neither adds nothing.
            if (std::string path = ReadJsonString(element, "path"); !path.empty())
                folders.push_back({TWorkspaceFolderEntry::Path, std::move(path)});
            else if (std::string uri = ReadJsonString(element, "uri"); !uri.empty())
                folders.push_back({TWorkspaceFolderEntry::Uri, std::move(uri)});
        }
    } catch (...) {
        // What was read before the fault stays.
        LogDiagnostic("ConsumerStorage", DescribeException(std::current_exception()));
    }
    return folders;
}

} // namespace bh
