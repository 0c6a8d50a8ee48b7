/*
 * Encodes each usable image as PNG, pairs it with the 8 header bytes of its directory entry, and
 * has the icon file assembled from those pairs. Images that are null, too large or fail to encode
 * are left out.
 */
#include "apps/icons/ico_writer.h"

#include "apps/icons/ico_file.h"

#include <QBuffer>
#include <QByteArray>

namespace bh {

std::string WriteIcoFile(const std::vector<QImage>& images) {
    std::vector<std::pair<std::string, QByteArray>> encoded;
    for (const QImage& image : images) {
        if (image.isNull() || image.width() > 256 || image.height() > 256)
            continue;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"))
            continue;
        // 256 is written as 0; one plane of 32 bits.
        const std::string header{static_cast<char>(image.width() & 0xFF),
                                 static_cast<char>(image.height() & 0xFF),
                                 0,
                                 0,
                                 1,
                                 0,
                                 32,
                                 0};
        encoded.emplace_back(header, png);
    }
    if (encoded.empty())
        return {};
    std::vector<TIcoImage> entries;
    // The entries are views into encoded, so it must be complete before this loop: growing it
    // would move the header strings and leave the views dangling.
    for (const auto& [header, png] : encoded)
        entries.push_back({header, std::string_view(png.constData(), static_cast<size_t>(png.size()))});
    return WriteIcoBytes(entries);
}

} // namespace bh
