/*
 * Converts the path texts of SQL Server's settings into normalised folders and files, and
 * recognises database files by extension. Windows texts are expanded, unquoted and checked by one
 * function, which startup parameters also pass through once their option letter is cut off. The
 * Linux side parses the configuration text and keeps absolute paths only. Unsuitable values give
 * an empty result, but an illegal character in a Windows path raises an exception.
 */
#include "apps/sql_server_paths.h"

#include "platform/directory_path.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "storage/ini_settings.h"
#include "storage/windows_environment.h"

namespace bh {

namespace {

// The parameter is unsigned so that bytes of UTF-8 text, 128 and above, are not taken for negative
// numbers below 32.
bool IsInvalidPathCharacter(unsigned char c) {
    return c < 32 || c == '"' || c == '<' || c == '>' || c == '|';
}

// Only the start is examined, so "C:data" and a network path both count as rooted.
bool IsRootedWindowsPath(std::string_view path) {
    if (!path.empty() && path[0] == '\\')
        return true;
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// An absolute folder of mssql.conf, normalised; "" otherwise.
std::string LinuxFolder(const std::string& value) {
    const std::string text = Trim(value);
    return !text.empty() && text[0] == '/' ? NormalizeDirectoryPath(text) : std::string();
}

} // namespace

std::string NormalizeSqlServerPath(const std::string& text, const TWindowsEnvironment& environment) {
    // Expansion comes before trimming, so blanks brought in by a variable's value go too.
    std::string path = Trim(environment.Expand(text));
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    for (char& c : path)
        if (c == '/')
            c = '\\';
    // This test precedes the one for a rooted path, so a relative text with an illegal character
    // raises instead of giving "". A lone double quote is caught here as well.
    for (unsigned char c : path)
        if (IsInvalidPathCharacter(c))
            throw EArgumentException("Illegal characters in path: \"" + ToDisplayUtf8(path) + "\"");
    if (path.empty() || !IsRootedWindowsPath(path))
        return {};
    // "C:\" keeps its separator: without it the path would name the drive's current folder.
    while (path.size() > 1 && path.back() == '\\' && !(path.size() == 3 && path[1] == ':'))
        path.pop_back();
    return path;
}

std::string ParseMasterFileParameter(const std::string& text, const TWindowsEnvironment& environment) {
    const std::string parameter = Trim(text);
    // Three characters are the least that can hold the dash, the letter and some path.
    if (parameter.size() < 3 || parameter[0] != '-')
        return {};
    const char option = parameter[1];
    if (option != 'd' && option != 'D' && option != 'l' && option != 'L')
        return {};
    return NormalizeSqlServerPath(Trim(std::string_view(parameter).substr(2)), environment);
}

std::string ExtractWindowsFolder(const std::string& path) {
    const size_t separator = path.rfind('\\');
    if (separator == std::string::npos)
        return {};
    // The separator stays, so C:\master.mdf gives the drive's root and not a bare "C:".
    return path.substr(0, separator + 1);
}

bool IsDatabaseFileName(std::string_view fileName) {
    if (fileName.size() < 4)
        return false;
    const std::string_view extension = fileName.substr(fileName.size() - 4);
    return SameTextAscii(extension, ".mdf") || SameTextAscii(extension, ".ndf") ||
           SameTextAscii(extension, ".ldf");
}

std::vector<std::string> ParseSqlServerConfigFolders(std::string_view text) {
    const TIniSettingsFile config = TIniSettingsFile::Parse(text);
    std::vector<std::string> folders;
    auto add = [&](const std::string& folder) {
        if (!folder.empty())
            folders.push_back(folder);
    };
    add(LinuxFolder(config.ReadString("filelocation", "defaultdatadir", "")));
    add(LinuxFolder(config.ReadString("filelocation", "defaultlogdir", "")));
    for (const char* key : {"masterdatafile", "masterlogfile"}) {
        const std::string file = LinuxFolder(config.ReadString("filelocation", key, ""));
        // A value of "/" names no file and is left out; /data/master.mdf adds /data.
        if (file.size() > 1)
            add(ExtractFileDir(file));
    }
    return folders;
}

} // namespace bh
