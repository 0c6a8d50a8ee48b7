#pragma once
// What the XML of an MSBuild project, a Delphi project or project group, or
// an XML solution says about build output folders and referenced projects.

#include "platform/text.h"
#include "storage/read_cancellation.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

class TIndexedFile;

struct TProjectXmlMetadata {
    // True only when the file was read, parsed and walked to its end.
    bool Valid = false;
    // The trimmed texts of the output-path properties, sorted, each once.
    std::vector<std::string> OutputValues;
    // The trimmed "Include" and "Path" attributes of "Project" and
    // "Projects" elements, sorted, each once. Values stay as written.
    std::vector<std::string> ProjectPaths;
};

// A project file loaded on a worker of its own.
struct TPreparedProjectXmlMetadata {
    std::string Path;
    TIndexedFile* FileEntry = nullptr;
    std::unique_ptr<TProjectXmlMetadata> Metadata;
    int32_t NodeVisitCount = 0;
};

// "BaseOutputPath", "OutputPath", "BaseIntermediateOutputPath",
// "IntermediateOutputPath", "OutDir", "IntDir" and the Delphi "DCC_..."
// output folders, without regard to case.
bool IsProjectOutputPathProperty(std::string_view localName);

// The text of a project file's bytes: UTF-16 little-endian after FF FE or
// when it starts with "<" and a zero byte, big-endian after FE FF or when
// it starts with a zero byte and "<", else UTF-8 (a byte-order mark
// skipped). False for bytes that do not decode.
bool DecodeProjectFileText(std::string_view bytes, std::string& text);

// Parses the text and walks it in document order from the document
// element: every node visited (element, text, comment) is counted; output-
// path elements give their text (their text nodes joined, comments left
// out, nothing when they hold elements), project elements their paths.
// False for an empty text, one holding "<!doctype" in any letter case (never
// parsed), one that is not a well-formed document, or a cancellation (the
// subtree of a node met after it is skipped). Values sort and compare by
// `comparison`. Never raises for any content.
bool CollectProjectXmlMetadata(std::string_view text, TNameComparison comparison,
                               const TReadCancellationCheck& isCancelled, TProjectXmlMetadata& metadata,
                               int32_t& nodeVisitCount);

} // namespace bh
