/*
 * Hands files, folders and links to the desktop by starting helper programs: dbus-send for the
 * file manager, xdg-open for the rest. Each request to the file manager has a fallback, from
 * showing properties to showing the item to opening its folder. Nothing is kept between calls, but
 * some of them block while a helper runs.
 */
#include "platform/desktop_shell.h"

#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/process_spawn.h"
#include "platform/uri_scheme_handler.h"

#include <chrono>
#include <thread>

namespace bh {

namespace {

// Kept as text because it goes straight into a dbus-send argument.
constexpr const char* kReplyTimeoutMs = "2000";

// Asks the file manager (org.freedesktop.FileManager1) to do `method` with the item.
bool AskFileManagerOverDBus(const char* method, const std::string& path) {
    std::string dbusSend = FindExecutableInPath("dbus-send");
    if (dbusSend.empty())
        return false;
    // The URI has no "," left, which dbus-send would take as an item separator.
    std::vector<std::string> argv = {dbusSend,
                                     "--session",
                                     "--print-reply",
                                     std::string("--reply-timeout=") + kReplyTimeoutMs,
                                     "--dest=org.freedesktop.FileManager1",
                                     "/org/freedesktop/FileManager1",
                                     std::string("org.freedesktop.FileManager1.") + method,
                                     "array:string:" + FileUriOf(path),
                                     "string:"};
    TSpawnOptions options;
    options.OutputFile = "/dev/null";
    int pid = 0;
    if (StartProcess(argv, options, pid) != ERROR_SUCCESS)
        return false;
    // --print-reply makes dbus-send wait for the answer, so its exit code tells whether the file
    // manager accepted the call. The printed reply itself is thrown away.
    return WaitForProcessExit(pid) == 0;
}

} // namespace

std::string FileUriOf(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(kHex[c >> 4]);
            uri.push_back(kHex[c & 15]);
        }
    }
    return uri;
}

DWORD OpenWithDefaultApplication(const std::string& path) {
    std::string xdgOpen = FindExecutableInPath("xdg-open");
    // The error stands for a missing xdg-open, not for a missing `path`.
    if (xdgOpen.empty())
        return ERROR_FILE_NOT_FOUND;
    return SpawnDetached({xdgOpen, path});
}

DWORD ShowInFileManager(const std::string& path) {
    if (AskFileManagerOverDBus("ShowItems", path))
        return ERROR_SUCCESS;
    std::string folder = ExtractFileDir(NormalizePath(path));
    // A path without a folder part is opened itself.
    return OpenWithDefaultApplication(folder.empty() ? path : folder);
}

DWORD ShowItemPropertiesInFileManager(const std::string& path) {
    if (AskFileManagerOverDBus("ShowItemProperties", path))
        return ERROR_SUCCESS;
    // This asks over D-Bus a second time, so a file manager that doesn't answer can cost the
    // two-second wait twice.
    return ShowInFileManager(path);
}

bool HasUriSchemeHandler(const std::string& scheme, uint32_t timeoutMs) {
    // What xdg-mime prints must name a desktop entry that exists and whose
    // program can be started: a warning or an error it prints is no handler.
    const std::optional<TUriSchemeHandler> handler = FindUriSchemeHandler(scheme, timeoutMs);
    return handler && !handler->Program.empty();
}

bool OpenUriAndWait(const std::string& uri, uint32_t timeoutMs) {
    std::string xdgOpen = FindExecutableInPath("xdg-open");
    if (xdgOpen.empty())
        return false;
    TSpawnOptions options;
    options.OutputFile = "/dev/null";
    int pid = 0;
    if (StartProcess({xdgOpen, uri}, options, pid) != ERROR_SUCCESS)
        return false;
    const uint64_t start = GetTickCount64();
    for (;;) {
        // The exit is checked before the time, so even a timeout of 0 looks once.
        if (std::optional<int> code = TryGetProcessExitCode(pid))
            return *code == 0;
        if (GetTickCount64() - start >= timeoutMs)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The child still has to be waited for after we return, or it would stay behind as a zombie.
    ReapProcessInBackground(pid);
    return true;
}

} // namespace bh
