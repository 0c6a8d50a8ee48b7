#pragma once
// .ico files written from images, each image stored as PNG.

#include <QImage>
#include <string>
#include <vector>

namespace bh {

// "" when no image is usable (null, or an edge above 256).
std::string WriteIcoFile(const std::vector<QImage>& images);

} // namespace bh
