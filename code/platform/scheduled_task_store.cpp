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

std::string RecordPath(const std::string& Name) {
    return JoinPath(GetScheduledTaskStoreFolder(), Name + kExtension);
}

// A task name is one file name of the store.
void CheckName(const std::string& Name) {
    if (Name.empty() || Name == "." || Name == ".." || Name.find('/') != std::string::npos ||
        Name.find('\0') != std::string::npos)
        throw EArgumentException("Invalid scheduled task name");
}

bool ReadRecordFile(const std::string& Path, TScheduledTaskRecord& Record) {
    bool truncated = false;
    const std::optional<std::string> text = ReadRegularFileHead(Path, kMaximumRecordSize, truncated);
    return text && !truncated && ParseScheduledTaskRecord(*text, Record);
}

const std::string* StringMember(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

} // namespace

std::string GetScheduledTaskStoreFolder() {
    return JoinPath(GetRoamingAppDataFolder(), "Tollerbyworks/Brenhavel/Schedules");
}

std::string FormatScheduledTaskRecord(const TScheduledTaskRecord& Record) {
    nlohmann::ordered_json j;
    j["Name"] = Record.Name;
    j["Author"] = Record.Author;
    j["Source"] = Record.Source;
    j["Description"] = Record.Description;
    j["URI"] = Record.Uri;
    j["Enabled"] = Record.Enabled;
    j["RegisteredAt"] = Record.RegisteredAt;
    j["Action"] = Record.Action;
    j["Data"] = Record.Data;
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool ParseScheduledTaskRecord(const std::string& Text, TScheduledTaskRecord& Record) {
    Record = TScheduledTaskRecord{};
    const nlohmann::json j = nlohmann::json::parse(Text, nullptr, false);
    if (!j.is_object())
        return false;
    const std::string* name = StringMember(j, "Name");
    const std::string* source = StringMember(j, "Source");
    const std::string* data = StringMember(j, "Data");
    if (!name || !source || !data)
        return false;
    Record.Name = *name;
    Record.Source = *source;
    Record.Data = *data;
    for (auto [key, field] : {std::pair{"Author", &Record.Author},
                              std::pair{"Description", &Record.Description}, std::pair{"URI", &Record.Uri}})
        if (const std::string* value = StringMember(j, key))
            *field = *value;
    if (const auto it = j.find("Enabled"); it != j.end() && it->is_boolean())
        Record.Enabled = it->get<bool>();
    if (const auto it = j.find("RegisteredAt"); it != j.end() && it->is_number_integer())
        Record.RegisteredAt = it->get<int64_t>();
    if (const auto it = j.find("Action"); it != j.end() && it->is_array())
        for (const nlohmann::json& item : *it) {
            if (!item.is_string())
                return false;
            Record.Action.push_back(item.get<std::string>());
        }
    return true;
}

std::vector<TScheduledTaskRecord> ListScheduledTaskRecords(const std::string& Source) {
    std::vector<TScheduledTaskRecord> records;
    const std::string folder = GetScheduledTaskStoreFolder();
    TUniqueFd fd;
    DWORD error = OpenDirectory(folder, fd);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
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
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        TScheduledTaskRecord record;
        if (ReadRecordFile(JoinPath(folder, name), record) && SameTextAscii(record.Source, Source) &&
            record.Name + kExtension == name)
            records.push_back(std::move(record));
    }
    return records;
}

bool FindScheduledTaskRecord(const std::string& Name, TScheduledTaskRecord& Record) {
    CheckName(Name);
    return ReadRecordFile(RecordPath(Name), Record) && Record.Name == Name;
}

void SaveScheduledTaskRecord(const TScheduledTaskRecord& Record) {
    CheckName(Record.Name);
    const std::string folder = GetScheduledTaskStoreFolder();
    if (!ForcePrivateDirectories(folder))
        RaiseOSError(ERROR_PATH_NOT_FOUND, folder);
    if (const DWORD error =
            WriteFileDurably(RecordPath(Record.Name), FormatScheduledTaskRecord(Record), 0600);
        error != ERROR_SUCCESS)
        RaiseOSError(error, RecordPath(Record.Name));
}

void DeleteScheduledTaskRecord(const std::string& Name) {
    CheckName(Name);
    const DWORD error = DeleteFileByPath(RecordPath(Name));
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        RaiseOSError(error, RecordPath(Name));
}

} // namespace bh
