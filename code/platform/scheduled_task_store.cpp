/*
 * Keeps each task as one indented JSON file and turns such files back into records. Saving checks
 * the name, creates the folder and writes the formatted record under a path built from that name.
 * Finding and listing read a bounded amount of a file, parse it and accept the record only if the
 * name inside agrees with the file's name. Nothing is cached between calls, so each one sees the
 * folder as it is at that moment.
 */
#include "platform/scheduled_task_store.h"

#include "platform/directory_enumerator.h"
#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/text.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace bh {

namespace {

constexpr size_t kMaximumRecordSize = 1024 * 1024;
constexpr const char* kExtension = ".json";

std::string RecordPath(const std::string& name) {
    return JoinPath(GetScheduledTaskStoreFolder(), name + kExtension);
}

// A task name is one file name of the store.
void CheckName(const std::string& name) {
    // A slash would let the name reach outside the folder, and an embedded NUL would end the path
    // early once it is passed on as a C string.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        throw EArgumentException("Invalid scheduled task name");
}

bool ReadRecordFile(const std::string& path, TScheduledTaskRecord& record) {
    bool truncated = false;
    const std::optional<std::string> text = ReadRegularFileHead(path, kMaximumRecordSize, truncated);
    // A file longer than the limit counts as unreadable; its first 1 MiB is never parsed as if it
    // were the whole record.
    return text && !truncated && ParseScheduledTaskRecord(*text, record);
}

// The pointer leads into `j` and is valid only while `j` lives unchanged. A missing member and one
// that is not a string both give nullptr.
const std::string* StringMember(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

} // namespace

std::string GetScheduledTaskStoreFolder() {
    return JoinPath(GetRoamingAppDataFolder(), "Tollerbyworks/Brenhavel/Schedules");
}

std::string FormatScheduledTaskRecord(const TScheduledTaskRecord& record) {
    // The ordered variant writes members in the order assigned here; the plain type would sort
    // them by key.
    nlohmann::ordered_json j;
    j["Name"] = record.Name;
    j["Author"] = record.Author;
    j["Source"] = record.Source;
    j["Description"] = record.Description;
    j["URI"] = record.Uri;
    j["Enabled"] = record.Enabled;
    j["RegisteredAt"] = record.RegisteredAt;
    j["Action"] = record.Action;
    j["Data"] = record.Data;
    // With the replace handler, invalid UTF-8 is written as U+FFFD; the default handler would
    // throw.
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool ParseScheduledTaskRecord(const std::string& text, TScheduledTaskRecord& record) {
    // Clears what an earlier use left behind. After a false result the record may still be partly
    // filled.
    record = TScheduledTaskRecord{};
    // Exceptions are off: malformed text gives a discarded value, which is not an object, so the
    // next test covers it too.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object())
        return false;
    const std::string* name = StringMember(j, "Name");
    const std::string* source = StringMember(j, "Source");
    const std::string* data = StringMember(j, "Data");
    // These three are required. The other members keep their defaults when missing or of the wrong
    // type.
    if (!name || !source || !data)
        return false;
    record.Name = *name;
    record.Source = *source;
    record.Data = *data;
    for (auto [key, field] : {std::pair{"Author", &record.Author},
                              std::pair{"Description", &record.Description}, std::pair{"URI", &record.Uri}})
        if (const std::string* value = StringMember(j, key))
            *field = *value;
    if (const auto it = j.find("Enabled"); it != j.end() && it->is_boolean())
        record.Enabled = it->get<bool>();
    if (const auto it = j.find("RegisteredAt"); it != j.end() && it->is_number_integer())
        record.RegisteredAt = it->get<int64_t>();
    if (const auto it = j.find("Action"); it != j.end() && it->is_array())
        for (const nlohmann::json& item : *it) {
            // One bad element rejects the whole record, since skipping it would shift the
            // arguments after it.
            if (!item.is_string())
                return false;
            record.Action.push_back(item.get<std::string>());
        }
    return true;
}

std::vector<TScheduledTaskRecord> ListScheduledTaskRecords(const std::string& source) {
    std::vector<TScheduledTaskRecord> records;
    const std::string folder = GetScheduledTaskStoreFolder();
    TUniqueFd fd;
    DWORD error = OpenDirectory(folder, fd);
    if (IsNotFoundError(error))
        return records;
    if (error != ERROR_SUCCESS)
        RaiseOSError(error, folder);
    TDirectoryEnumerator enumerator;
    if (error = enumerator.List(fd.Get()); error != ERROR_SUCCESS)
        RaiseOSError(error, folder);
    std::vector<std::string> names;
    for (const TDirectoryEntry& entry : enumerator.Entries()) {
        const std::string name(entry.Name);
        if (entry.StatError == ERROR_SUCCESS && entry.Status.Kind == fkFile && name.ends_with(kExtension))
            names.push_back(name);
    }
    // The result's order is set here, by comparing whole file names byte by byte.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        TScheduledTaskRecord record;
        // The name test keeps a copy of a.json saved as b.json from being listed as a second task
        // "a".
        if (ReadRecordFile(JoinPath(folder, name), record) && SameTextAscii(record.Source, source) &&
            record.Name + kExtension == name)
            records.push_back(std::move(record));
    }
    return records;
}

bool FindScheduledTaskRecord(const std::string& name, TScheduledTaskRecord& record) {
    CheckName(name);
    return ReadRecordFile(RecordPath(name), record) && record.Name == name;
}

void SaveScheduledTaskRecord(const TScheduledTaskRecord& record) {
    CheckName(record.Name);
    const std::string folder = GetScheduledTaskStoreFolder();
    if (!ForcePrivateDirectories(folder))
        RaiseOSError(ERROR_PATH_NOT_FOUND, folder);
    if (const DWORD error =
            WriteFileDurably(RecordPath(record.Name), FormatScheduledTaskRecord(record), 0600);
        error != ERROR_SUCCESS)
        RaiseOSError(error, RecordPath(record.Name));
}

void DeleteScheduledTaskRecord(const std::string& name) {
    CheckName(name);
    const DWORD error = DeleteFileByPath(RecordPath(name));
    // A missing file or a missing folder both mean that the task is already gone.
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        RaiseOSError(error, RecordPath(name));
}

} // namespace bh
