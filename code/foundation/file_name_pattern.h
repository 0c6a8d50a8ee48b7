#pragma once

#include <string>
#include <vector>

namespace bh {

// One mask that sums up a group of file names: the stems' common start and
// the extensions' common start, each with "*" where the names go on
// (IMG_0001.jpg and IMG_0002.jpg give IMG_000*.jpg; report.txt and report.doc
// give report.*). Characters compare exactly; "" for no names.
std::string GetCommonFileNamePattern(const std::vector<std::string>& names);

} // namespace bh
