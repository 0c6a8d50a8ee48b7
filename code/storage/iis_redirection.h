#pragma once
// IIS's configuration redirection file (redirection.config) read as text:
// whether the shared configuration is enabled, and the folder it lives in.

#include <string>
#include <string_view>

namespace bh {

// The value of an attribute of one start tag: the name found (ignoring
// ASCII case) at the tag's start or after a blank, tab, line break or "<",
// followed by the tag's end, white space or "="; then "=" and a value in
// double or single quotes (white space allowed around "="). "&amp;" and
// "&quot;" are decoded, once each. False when no occurrence qualifies.
bool ReadXmlTagAttribute(std::string_view tag, std::string_view name, std::string& value);

// The "configurationRedirection" element of the file's text (comments
// removed first): its "enabled" attribute is "true" (any case) or a
// non-zero integer, and then its "path" attribute is required. True with
// `enabled` false when there is no such element (integers as
// ParseIntegerSetting reads them); false for an unterminated
// comment, a tag without ">" or an enabled element without a path.
bool ParseRedirectionConfig(std::string_view text, bool& enabled, std::string& path);

} // namespace bh
