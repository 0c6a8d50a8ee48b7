/*
 * Turns a path into icon data in one of two forms: the raw bytes of an image file, or icon data
 * from an executable or an icon file. A folder is first replaced by the program in it that best
 * matches the display name. After that the extension picks out image files, and the content of the
 * remaining files decides how they are read. The kind handed back tells the caller whether the
 * bytes still need decoding.
 */
#include "apps/icons/file_icon.h"

#include "apps/icons/icon_files.h"
#include "apps/icons/pe_icon_resources.h"
#include "platform/file_system.h"
#include "platform/text.h"

#include <QBuffer>
#include <QImageReader>
#include <exception>

namespace bh {
namespace {

// The bytes are an icon file Qt can draw.
bool IsReadableIco(const std::string& bytes) {
    // The array borrows the string's memory without copying it, so bytes must stay unchanged until
    // the read is done.
    QByteArray array = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&array);
    QImageReader reader(&buffer, "ico");
    return !reader.read().isNull();
}

bool ReadIconOfFile(const std::string& path, int32_t iconIndex, std::string& data) {
    std::string bytes;
    if (!ReadLocalFileBytes(path, bytes))
        return false;
    // The content decides here, not the extension: an .exe without the MZ mark is tried as an icon
    // file.
    if (bytes.starts_with("MZ"))
        return ExtractPeIcon(bytes, iconIndex, data) == TPeIconError::None;
    // Anything else counts only when it is an icon file itself.
    try {
        if (IsReadableIco(bytes))
            data = std::move(bytes);
    } catch (const std::exception&) {
        data.clear();
    }
    return !data.empty();
}

} // namespace

bool IsImageFileName(const std::string& fileName) {
    const std::string ext = LowerCaseAscii(ExtractFileExt(fileName));
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".gif";
}

std::string NormalizeExecutableName(const std::string& text) {
    std::string result;
    for (char c : LowerCaseAscii(text))
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))
            result.push_back(c);
    return result;
}

std::string FindMainExecutable(const std::string& folder, const std::string& displayName) {
    try {
        if (!IsPlainFolder(folder))
            return {};
        const std::string target = NormalizeExecutableName(displayName);
        std::string best;
        int bestScore = 0;
        for (const std::string& file : ListFolderNames(folder, TListedKind::Files)) {
            if (LowerCaseAscii(ExtractFileExt(file)) != ".exe")
                continue;
            // The extension check above guarantees at least four characters to cut off.
            const std::string name = NormalizeExecutableName(file.substr(0, file.size() - 4));
            int score = 100;
            // The lowest score wins. For "Foo Bar" the target is "foobar": FooBar.exe scores 0,
            // foobar-helper.exe 10 and other.exe 100.
            if (!target.empty() && name == target)
                score = 0;
            else if (!target.empty() &&
                     (name.find(target) != std::string::npos || target.find(name) != std::string::npos))
                score = 10;
            // Added rather than skipped, so a folder holding only uninstall.exe still yields it,
            // with 1100 for an unrelated display name.
            if (name == "update" || name == "uninstall")
                score += 1000;
            // The strict comparison keeps the first listed file on a tie.
            if (best.empty() || score < bestScore) {
                best = folder + "/" + file;
                bestScore = score;
            }
        }
        return best;
    } catch (const std::exception&) {
        return {};
    }
}

bool TryResolveFileIcon(const TInstalledAppIconSource& source, int32_t pixelSize,
                        const TIconResolveContext& context, TInstalledAppIconDataKind& dataKind,
                        std::string& data) {
    (void)pixelSize; // icons keep every size; the one drawn is picked when drawn
    data.clear();
    // The local check comes before the folder check, so a path known to be remote is not examined
    // further here.
    if (context.IsShuttingDown() || !IsLocalIconPath(source.FileName))
        return false;
    std::string path = source.FileName;
    if (IsPlainFolder(path))
        path = FindMainExecutable(path, source.PreferredDisplayName);
    if (path.empty() || !FileExists(path))
        return false;
    if (IsImageFileName(path)) {
        dataKind = aiidSmartImage;
        return ReadLocalFileBytes(path, data);
    }
    dataKind = aiidIcon;
    return ReadIconOfFile(path, source.IconIndex, data);
}

} // namespace bh
