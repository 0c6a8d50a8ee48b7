/*
 * Turns a file URI into a path in the POSIX or the Windows form. DecodeFileUri strips the scheme
 * and hands the rest to the decoder for the requested form, which checks the bytes after
 * percent-decoding, so an encoded NUL is refused. On failure the caller's path is emptied,
 * whatever a decoder had stored in it.
 */
#include "storage/vscode_file_uri.h"

#include "platform/directory_path.h"
#include "platform/text.h"
#include "storage/windows_environment.h"

namespace bh {

namespace {

bool PercentDecode(std::string_view text, std::string& bytes) {
    bytes.clear();
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes.push_back(text[i]);
            continue;
        }
        // A digit beyond the end counts as a bad one: "%4" as the last characters gives low = -1
        // and fails.
        const int high = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return false;
        // "%3A" gives 3 * 16 + 10 = 58, a colon. The output is not decoded again, so "%2541"
        // becomes "%41".
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

bool DecodePosix(std::string_view rest, std::string& path) {
    // No host: the path starts right after "file://".
    if (rest.empty() || rest[0] != '/')
        return false;
    std::string bytes;
    if (!PercentDecode(rest, bytes) || bytes.find('\0') != std::string::npos)
        return false;
    path = NormalizeDirectoryPath(bytes);
    return !path.empty() && path[0] == '/';
}

bool DecodeWindows(std::string_view rest, std::string& path) {
    // "file:///" then the drive: "file:////server/share" is a network path.
    if (rest.empty() || rest[0] != '/')
        return false;
    std::string bytes;
    if (!PercentDecode(rest.substr(1), bytes) || bytes.empty() || bytes.find('\0') != std::string::npos ||
        !IsValidUtf8(bytes))
        return false;
    // Done after decoding, so "%2F" becomes a separator too.
    for (char& c : bytes)
        if (c == '/')
            c = '\\';
    if (bytes[0] == '\\')
        return false;
    TWindowsDrivePath parsed;
    if (!ParseWindowsDrivePath(bytes, parsed))
        return false;
    // Rebuilt from the parsed names; without names, the drive root "c:\" remains.
    path = std::string{bytes[0], ':', '\\'};
    for (size_t i = 0; i < parsed.Names.size(); ++i) {
        if (i > 0)
            path.push_back('\\');
        path += parsed.Names[i];
    }
    return true;
}

} // namespace

bool DecodeFileUri(std::string_view uri, TFileUriForm form, std::string& path) {
    path.clear();
    constexpr std::string_view kScheme = "file://";
    if (uri.size() < kScheme.size() || !SameTextAscii(uri.substr(0, kScheme.size()), kScheme))
        return false;
    const std::string_view rest = uri.substr(kScheme.size());
    const bool decoded = form == TFileUriForm::Posix ? DecodePosix(rest, path) : DecodeWindows(rest, path);
    if (!decoded)
        path.clear();
    return decoded;
}

} // namespace bh
