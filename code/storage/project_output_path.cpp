/*
 * Turns an output folder as a project file writes it into a resolved folder path.
 * ReplaceProjectOutputMacros splits the value into a base folder and a rest with its properties
 * filled in, and ExpandProjectOutputPath hands both to the context, which does the joining. An
 * empty result stands for a value that cannot be used.
 */
#include "storage/project_output_path.h"

#include "platform/text.h"
#include "storage/development_context.h"

namespace bh {

namespace {

bool StartsWithAscii(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

// Every occurrence of `macro`, its letters in any case.
void ReplaceAllAscii(std::string& text, std::string_view macro, std::string_view replacement) {
    // The result is built apart from the input, so inserted text is not searched again in this
    // call and a replacement that holds the macro itself cannot loop.
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (StartsWithAscii(std::string_view(text).substr(i), macro)) {
            out += replacement;
            i += macro.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    text = std::move(out);
}

std::string_view SkipSeparators(std::string_view text) {
    while (!text.empty() && (text.front() == '\\' || text.front() == '/'))
        text.remove_prefix(1);
    return text;
}

} // namespace

bool ReplaceProjectOutputMacros(std::string_view value, const TProjectOutputMacros& macros, std::string& base,
                                std::string& relative) {
    const std::string trimmed = Trim(value);
    std::string_view text = trimmed;
    base = macros.ProjectDir;
    // A folder property at the start makes the rest relative to that folder.
    for (auto [macro, folder] :
         {std::pair<std::string_view, const std::string*>{"$(ProjectDir)", &macros.ProjectDir},
          {"$(MSBuildProjectDirectory)", &macros.ProjectDir},
          {"$(SolutionDir)", &macros.SolutionDir}})
        if (StartsWithAscii(text, macro)) {
            base = *folder;
            // "$(SolutionDir)\bin" leaves "bin" here with SolutionDir as the base. The separators
            // go because a rest that still began with one would read as a rooted path.
            text = SkipSeparators(text.substr(macro.size()));
            break;
        }
    relative = std::string(text);
    // MSBuild's ProjectDir and SolutionDir end in a separator while MSBuildProjectDirectory does
    // not, hence the added "/" in two of the three folder replacements.
    ReplaceAllAscii(relative, "$(ProjectDir)", macros.ProjectDir + "/");
    ReplaceAllAscii(relative, "$(MSBuildProjectDirectory)", macros.ProjectDir);
    ReplaceAllAscii(relative, "$(SolutionDir)", macros.SolutionDir + "/");
    ReplaceAllAscii(relative, "$(Configuration)", macros.Configuration);
    // The closing parenthesis is part of each macro, so "$(Config)" does not match inside
    // "$(Configuration)" and the order of these two is free.
    ReplaceAllAscii(relative, "$(Config)", macros.Configuration);
    ReplaceAllAscii(relative, "$(Platform)", macros.Platform);
    ReplaceAllAscii(relative, "$(PlatformShortName)", macros.Platform);
    ReplaceAllAscii(relative, "$(ProjectName)", macros.ProjectName);
    ReplaceAllAscii(relative, "$(MSBuildProjectName)", macros.ProjectName);
    // Both results are already written when this is false, so callers must go by the return value.
    return relative.find("$(") == std::string::npos;
}

std::string ExpandProjectOutputPath(std::string_view value, const TProjectOutputMacros& macros,
                                    const TDevelopmentContext& context) {
    std::string base, relative;
    if (Trim(value).empty() || !ReplaceProjectOutputMacros(value, macros, base, relative))
        return {};
    // A value that is just a folder property, such as "$(SolutionDir)", leaves nothing after the
    // base; "." then names the base folder itself.
    if (Trim(relative).empty())
        return context.ResolveWrittenPath(".", base, TWrittenPathSyntax::MSBuild);
    return context.ResolveWrittenPath(relative, base, TWrittenPathSyntax::MSBuild);
}

} // namespace bh
