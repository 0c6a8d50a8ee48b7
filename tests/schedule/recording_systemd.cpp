#include "schedule/recording_systemd.h"

#include "platform/file_system.h"

#include <sys/stat.h>

namespace bh::test {

namespace {

// The tool's script: records, fails on request, answers `show` per unit.
std::string Script(const std::string& folder, const std::string& tool) {
    return "#!/bin/bash\n"
           "echo \"" +
           tool + " $*\" >> '" + folder +
           "/calls'\n"
           "verb=\"$1\"; [ \"$verb\" = --user ] && verb=\"$2\"\n"
           "if [ -f '" +
           folder + "/fail-" + tool + "-'\"$verb\" ]; then cat '" + folder + "/fail-" + tool +
           "-'\"$verb\"; [ -f '" + folder + "/once-" + tool + "-'\"$verb\" ] && rm -f '" + folder + "/fail-" +
           tool + "-'\"$verb\" '" + folder + "/once-" + tool +
           "-'\"$verb\"; exit 1; fi\n"
           "if [ \"$verb\" = show ]; then\n"
           "  first=1\n"
           "  for unit in \"$@\"; do\n"
           "    case \"$unit\" in -*|show) continue;; esac\n"
           "    [ $first = 1 ] || echo\n"
           "    first=0\n"
           "    state=inactive\n"
           "    [ -f '" +
           folder + "/state-'\"$unit\" ] && state=$(cat '" + folder +
           "/state-'\"$unit\")\n"
           "    echo \"Id=$unit\"\n"
           "    echo \"ActiveState=$state\"\n"
           "  done\n"
           "fi\n"
           "exit 0\n";
}

} // namespace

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
    fFolder.WriteFile("state-" + unit, state);
}

void RecordingSystemd::FailVerb(const std::string& tool, const std::string& verb,
                                const std::string& message) const {
    fFolder.WriteFile("fail-" + tool + "-" + verb, message + "\n");
}

void RecordingSystemd::FailVerbOnce(const std::string& tool, const std::string& verb,
                                    const std::string& message) const {
    fFolder.WriteFile("once-" + tool + "-" + verb, "");
    FailVerb(tool, verb, message);
}

} // namespace bh::test
