/*
 * Puts bash scripts named systemctl and loginctl ahead of the real tools in PATH, so that code
 * under test can call them without touching the system. The object and the scripts share only
 * small files in its folder: the setters write the answers, a script reads them on each run and
 * adds its command line to the calls file, which Calls reads back. A setting therefore takes
 * effect at the next run of a tool.
 */
#include "schedule/recording_systemd.h"

#include "platform/durable_file.h"
#include "platform/file_system.h"

#include <sys/stat.h>

namespace bh::test {

namespace {

// The tool's script: records, fails on request, answers `show` per unit and
// keeps the user's lingering.
std::string Script(const std::string& folder, const std::string& tool) {
    // Opens a single quote that each use closes after the file name, so the folder's path may hold
    // spaces but no single quote.
    const std::string f = "'" + folder + "/";
    // The order of steps matters: a call is recorded before it can fail, and a requested failure
    // exits before the verb has any effect. The verb is the first argument, or the second after
    // --user. For show, options are skipped and the units' answers are parted by an empty line; a
    // unit with no state file is inactive, success, 0.
    return "#!/bin/bash\n"
           "echo \"" +
           tool + " $*\" >> " + f +
           "calls'\n"
           "verb=\"$1\"; [ \"$verb\" = --user ] && verb=\"$2\"\n"
           "if [ -f " +
           f + "no-manager' ] && [ " + tool + " = systemctl ]; then cat " + f + "no-manager'; exit 1; fi\n" +
           "if [ -f " + f + "fail-" + tool + "-'\"$verb\" ]; then cat " + f + "fail-" + tool +
           "-'\"$verb\"; [ -f " + f + "once-" + tool + "-'\"$verb\" ] && rm -f " + f + "fail-" + tool +
           "-'\"$verb\" " + f + "once-" + tool +
           "-'\"$verb\"; exit 1; fi\n"
           "case \"$verb\" in\n"
           "show)\n"
           "  first=1\n"
           "  for unit in \"$@\"; do\n"
           "    case \"$unit\" in -*|show) continue;; esac\n"
           "    [ $first = 1 ] || echo\n"
           "    first=0\n"
           "    state=inactive; result=success; status=0\n"
           "    [ -f " +
           f + "state-'\"$unit\" ] && read -r state result status < " + f +
           "state-'\"$unit\"\n"
           "    echo \"Result=$result\"\n"
           "    echo \"ExecMainStatus=$status\"\n"
           "    echo \"ActiveState=$state\"\n"
           "  done;;\n"
           "show-user)\n"
           "  linger=no; [ -f " +
           f + "linger' ] && linger=$(cat " + f +
           "linger')\n"
           "  echo \"Linger=$linger\";;\n"
           "enable-linger) echo yes > " +
           f +
           "linger';;\n"
           "disable-linger) echo no > " +
           f +
           "linger';;\n"
           "esac\n"
           "exit 0\n";
}

} // namespace

// The path is built from fFolder, which must be constructed first. The system folders stay in PATH
// because the scripts need bash, cat and rm.
RecordingSystemd::RecordingSystemd() : fPath("PATH", fFolder.Path() + ":/usr/bin:/bin") {
    for (const std::string tool : {"systemctl", "loginctl"}) {
        const std::string path = fFolder.WriteFile(tool, Script(fFolder.Path(), tool));
        ::chmod(path.c_str(), 0755);
    }
}

std::vector<std::string> RecordingSystemd::Calls() const {
    std::vector<std::string> calls;
    const std::string text = ReadFileBytes(fFolder / "calls").value_or("");
    for (size_t pos = 0; pos < text.size();) {
        // Without a final newline, end is npos and substr stops at the end of the text. With one,
        // pos reaches the size and no empty call is added.
        const size_t end = text.find('\n', pos);
        calls.push_back(text.substr(pos, end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return calls;
}

void RecordingSystemd::ClearCalls() const {
    WriteFileBytesAtomic(fFolder / "calls", "");
}

void RecordingSystemd::SetActiveState(const std::string& unit, const std::string& state) const {
    SetUnitState(unit, state, "success", 0);
}

void RecordingSystemd::SetUnitState(const std::string& unit, const std::string& state,
                                    const std::string& result, int status) const {
    // The script splits this line at spaces into state, result and status, so the first two must
    // be single words: "failed exit-code 1" gives status 1.
    fFolder.WriteFile("state-" + unit, state + " " + result + " " + std::to_string(status) + "\n");
}

// The failure repeats on every run of that verb, with the message on standard output and exit code
// 1.
void RecordingSystemd::FailVerb(const std::string& tool, const std::string& verb,
                                const std::string& message) const {
    fFolder.WriteFile("fail-" + tool + "-" + verb, message + "\n");
}

void RecordingSystemd::FailVerbOnce(const std::string& tool, const std::string& verb,
                                    const std::string& message) const {
    // The marker goes first, as it does nothing alone. The script removes both files when it
    // fails, so the next run succeeds.
    fFolder.WriteFile("once-" + tool + "-" + verb, "");
    FailVerb(tool, verb, message);
}

// Only systemctl looks at this file; loginctl keeps answering.
void RecordingSystemd::SetNoManager(bool none) const {
    if (none)
        fFolder.WriteFile("no-manager", "Failed to connect to bus: No medium found\n");
    else
        DeleteFileByPath(fFolder / "no-manager");
}

void RecordingSystemd::SetLinger(bool on) const {
    fFolder.WriteFile("linger", on ? "yes\n" : "no\n");
}

bool RecordingSystemd::Linger() const {
    // The newline is part of the match, as both SetLinger and the script's echo write it. A
    // missing file means no lingering, as in the script.
    return ReadFileBytes(fFolder / "linger").value_or("") == "yes\n";
}

} // namespace bh::test
