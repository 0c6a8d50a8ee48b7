#pragma once
// The paths SQL Server's settings give for its data and log files: the
// registry values of a Windows volume (Windows form) and the [filelocation]
// section of mssql.conf on Linux.

#include <string>
#include <string_view>
#include <vector>

namespace bh {

class TWindowsEnvironment;

// A registry path in Windows form: %VAR% expanded from `environment`,
// trimmed, one pair of enclosing double quotes removed, "/" made "\", a
// trailing "\" removed. "" for an empty result and for one that is not
// rooted (a drive letter and colon, or "\"). Raises EArgumentException for a
// text holding a character no Windows path may hold (a control character,
// '"', '<', '>' or '|').
std::string NormalizeSqlServerPath(const std::string& text, const TWindowsEnvironment& environment);

// A startup parameter naming a database file ("-d" or "-l" in either case,
// followed by the path): the file's normalised path; "" for any other.
std::string ParseMasterFileParameter(const std::string& text, const TWindowsEnvironment& environment);

// The folder of a normalised Windows file path ("" when it has none).
std::string ExtractWindowsFolder(const std::string& path);

// ".mdf", ".ndf" or ".ldf" in any ASCII case.
bool IsDatabaseFileName(std::string_view fileName);

// The folders mssql.conf names in [filelocation]: defaultdatadir,
// defaultlogdir, and the folders of masterdatafile and masterlogfile, in
// this order, each normalised; values that are not absolute paths give
// nothing.
std::vector<std::string> ParseSqlServerConfigFolders(std::string_view text);

} // namespace bh
