/*
 * Decodes the bytes of a project file to UTF-8 and gathers output folders and project paths from
 * its XML. CollectProjectXmlMetadata tells the parser that its input is UTF-8, which is the form
 * DecodeProjectFileText produces, so the bytes must be decoded first. The values pass through two
 * sorted sets that drop repeats before they reach the metadata, and Valid is set as the last step.
 */
#include "storage/project_xml_metadata.h"

#include "storage/collected_paths.h"

#include <algorithm>
#include <array>
#include <pugixml.hpp>

namespace bh {

namespace {

// Drops a namespace prefix, so that "msb:OutDir" is matched as "OutDir".
std::string_view LocalName(std::string_view name) {
    size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool IsTextNode(const pugi::xml_node& node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// The element's text: its text nodes joined; nothing when it holds elements.
std::string ElementText(const pugi::xml_node& element) {
    std::string text;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element)
            return {};
        if (IsTextNode(child))
            text += child.value();
    }
    return text;
}

bool ContainsDoctype(std::string_view text) {
    static constexpr std::string_view kDoctype = "<!doctype";
    // The raw text is searched before any parsing, so the word also counts inside a comment or a
    // CDATA section. Other uses of "<!", such as the start of a comment, just move the search on.
    for (size_t at = text.find("<!"); at != std::string_view::npos; at = text.find("<!", at + 1))
        if (text.size() - at >= kDoctype.size() && SameTextAscii(text.substr(at, kDoctype.size()), kDoctype))
            return true;
    return false;
}

bool AppendUtf16(std::string& out, std::string_view bytes, bool bigEndian) {
    // UTF-16 units take two bytes each, so an odd length means a truncated unit.
    if (bytes.size() % 2 != 0)
        return false;
    auto unit = [&](size_t i) {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); i += 2) {
        char32_t c = unit(i);
        // A low surrogate is valid only as the second half of a pair, and the branch below
        // consumes it there; one met here stands alone.
        if (c >= 0xDC00 && c <= 0xDFFF)
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 3 >= bytes.size())
                return false;
            char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            // Each half carries ten bits: D83D and DE00 give 10000 + F400 + 200 = 1F600, all in
            // hexadecimal. The extra step of 2 skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        AppendUtf8(out, c);
    }
    return true;
}

bool DecodeUtf8Text(std::string_view bytes, std::string& text) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    if (!IsValidUtf8(bytes))
        return false;
    text.assign(bytes);
    return true;
}

} // namespace

bool IsProjectOutputPathProperty(std::string_view localName) {
    static constexpr std::array<std::string_view, 11> kProperties = {
        "BaseOutputPath",         "OutputPath",    "BaseIntermediateOutputPath",
        "IntermediateOutputPath", "OutDir",        "IntDir",
        "DCC_DcuOutput",          "DCC_ExeOutput", "DCC_DcpOutput",
        "DCC_BplOutput",          "DCC_ObjOutput"};
    for (std::string_view property : kProperties)
        if (SameTextAscii(localName, property))
            return true;
    return false;
}

bool DecodeProjectFileText(std::string_view bytes, std::string& text) {
    text.clear();
    // A prefix longer than the bytes simply compares unequal, as substr shortens to what is there.
    auto startsWith = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
    using namespace std::string_view_literals;
    bool decoded = true;
    // The sv suffix keeps the zero byte in the prefix. As plain C strings, "<\0" would shrink to
    // "<" and match ordinary UTF-8 XML, and "\0<" would be empty and match anything.
    if (bytes.size() >= 2 && (startsWith("\xFF\xFE"sv) || startsWith("<\0"sv)))
        decoded = AppendUtf16(text, bytes.substr(startsWith("\xFF\xFE"sv) ? 2 : 0), false);
    else if (bytes.size() >= 2 && (startsWith("\xFE\xFF"sv) || startsWith("\0<"sv)))
        decoded = AppendUtf16(text, bytes.substr(startsWith("\xFE\xFF"sv) ? 2 : 0), true);
    else
        return DecodeUtf8Text(bytes, text);
    // AppendUtf16 may have written part of the text before it met a bad unit, so that part is
    // dropped.
    if (!decoded)
        text.clear();
    return decoded;
}

bool CollectProjectXmlMetadata(std::string_view text, TNameComparison comparison,
                               const TReadCancellationCheck& isCancelled, TProjectXmlMetadata& metadata,
                               int32_t& nodeVisitCount) {
    nodeVisitCount = 0;
    if (text.empty() || ContainsDoctype(text))
        return false;
    // The nodes on the stack below are handles into this document, so it has to outlive the walk.
    // Comments are not part of parse_default and are asked for so that they are visited and
    // counted.
    pugi::xml_document document;
    // No document type is parsed (it was refused above) and no entity
    // beyond XML's own is known, so nothing outside the text is ever read.
    pugi::xml_parse_result parsed = document.load_buffer(
        text.data(), text.size(), pugi::parse_default | pugi::parse_comments, pugi::encoding_utf8);
    if (!parsed)
        return false;
    // The parser does not itself insist on a single root element, so that is checked here;
    // comments beside the root are allowed.
    int elements = 0;
    for (pugi::xml_node child = document.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            ++elements;
        else if (IsTextNode(child))
            return false;
    if (elements != 1)
        return false;

    TSortedPathSet outputs(comparison), projects(comparison);
    // Depth first in document order, without recursion: any nesting depth.
    std::vector<pugi::xml_node> pending{document.document_element()};
    while (!pending.empty()) {
        pugi::xml_node node = pending.back();
        pending.pop_back();
        // A cancelled node is dropped without adding its children, so the stack only shrinks from
        // here and the loop soon ends. The check after the loop then turns the result into false.
        if (IsReadCancelled(isCancelled))
            continue;
        ++nodeVisitCount;
        if (node.type() == pugi::node_element) {
            std::string_view local = LocalName(node.name());
            if (IsProjectOutputPathProperty(local)) {
                std::string value = Trim(ElementText(node));
                if (!value.empty())
                    outputs.Add(value);
            }
            if (SameTextAscii(local, "Project") || SameTextAscii(local, "Projects")) {
                for (pugi::xml_attribute attribute : node.attributes()) {
                    std::string_view attributeName = LocalName(attribute.name());
                    if (!SameTextAscii(attributeName, "Include") && !SameTextAscii(attributeName, "Path"))
                        continue;
                    std::string value = Trim(attribute.value());
                    if (!value.empty())
                        projects.Add(value);
                }
            }
        }
        // Just the children added now are reversed. The stack is popped from its back, so a, b, c
        // must lie as c, b, a for a to come next, followed by its own subtree before b.
        size_t first = pending.size();
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            pending.push_back(child);
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
    }
    // The lists are written before the last check, so a cancelled call can leave some of the
    // values behind without setting Valid.
    metadata.OutputValues.assign(outputs.begin(), outputs.end());
    metadata.ProjectPaths.assign(projects.begin(), projects.end());
    if (IsReadCancelled(isCancelled))
        return false;
    metadata.Valid = true;
    return true;
}

} // namespace bh
