/*
 * Writes bash scripts that play other programs and steers them through marker files in a folder of
 * runs. A run, named by its process id, first records its command line as .started, then polls for
 * the .release that ReleaseStarted creates, prints its output and leaves .answered. The files are
 * the only state shared by test and scripts, so Runs reads the folder anew each time and the other
 * queries build on it.
 */
#include "support/held_tools.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace bh::test {

namespace fs = std::filesystem;

namespace {

// The text in single quotes for bash.
std::string Quoted(const std::string& text) {
    // A quote inside the text closes the string, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

HeldTools::HeldTools(const std::string& folder) : fFolder(folder), fRuns(folder + "/runs") {
    fs::create_directories(fRuns);
    fs::permissions(fFolder, fs::perms::owner_all);
}

void HeldTools::Add(const std::string& name, const std::string& output, int exitCode) {
    const std::string path = fFolder + "/" + name;
    // The command line is written to .tmp and then renamed, so a .started file is complete
    // whenever the test sees it. 6000 sleeps of 0.01 s make the minute, after which the run exits
    // with 99 and no .answered. The stream is a temporary and closes with this statement; a script
    // still open for writing could not be executed.
    std::ofstream(path) << "#!/bin/bash\n"
                        << "runs=" << Quoted(fRuns) << "\n"
                        << "printf '%s' " << Quoted(name) << " > \"$runs/$$.tmp\"\n"
                        << "for argument in \"$@\"; do printf ' %s' \"$argument\" >> \"$runs/$$.tmp\"; done\n"
                        << "mv \"$runs/$$.tmp\" \"$runs/$$.started\"\n"
                        << "for ((i = 0; i < 6000; ++i)); do\n"
                        << "    [ -e \"$runs/$$.release\" ] && break\n"
                        << "    sleep 0.01\n"
                        << "done\n"
                        << "[ -e \"$runs/$$.release\" ] || exit 99\n"
                        << "printf '%s' " << Quoted(output) << "\n"
                        << "touch \"$runs/$$.answered\"\n"
                        << "exit " << exitCode << "\n";
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

void HeldTools::ReleaseStarted() const {
    std::error_code error;
    // With the error code, a folder that cannot be opened counts as one without runs instead of
    // throwing.
    for (const fs::directory_entry& entry : fs::directory_iterator(fRuns, error)) {
        const fs::path path = entry.path();
        if (path.extension() != ".started")
            continue;
        fs::path release = path;
        release.replace_extension(".release");
        // Runs let go earlier keep their .release and are passed over.
        if (!fs::exists(release))
            std::ofstream{release};
    }
}

void HeldTools::ForgetRuns() const {
    // This also drops old .release files, which would let a later run with a reused process id
    // answer at once.
    fs::remove_all(fRuns);
    fs::create_directories(fRuns);
}

std::vector<HeldTools::Run> HeldTools::Runs() const {
    std::vector<Run> runs;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(fRuns, error)) {
        fs::path path = entry.path();
        if (path.extension() != ".started")
            continue;
        std::ifstream in(path);
        Run run;
        run.CommandLine.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        path.replace_extension(".answered");
        run.Answered = fs::exists(path);
        runs.push_back(std::move(run));
    }
    // The folder is listed in no fixed order; sorting lets a test compare the lines. Equal command
    // lines stay as separate runs.
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.CommandLine < b.CommandLine; });
    return runs;
}

std::vector<std::string> HeldTools::CommandLines() const {
    std::vector<std::string> lines;
    for (const Run& run : Runs())
        lines.push_back(run.CommandLine);
    return lines;
}

std::string HeldTools::Describe() const {
    std::string text;
    for (const Run& run : Runs())
        text += run.CommandLine + (run.Answered ? "\n" : " (unanswered)\n");
    return text;
}

bool HeldTools::AllAnswered() const {
    const std::vector<Run> runs = Runs();
    // Also true when nothing has run yet, so a test that expects a run must check for it too.
    return std::all_of(runs.begin(), runs.end(), [](const Run& run) { return run.Answered; });
}

} // namespace bh::test
