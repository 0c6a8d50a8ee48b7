#include "apps/icons/ico_writer.h"

#include <QBuffer>
#include <QByteArray>

namespace bh {
namespace {

void PutU16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8 & 0xFF));
}

void PutU32(std::string& out, uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

} // namespace

std::string WriteIcoFile(const std::vector<QImage>& images) {
    std::vector<std::pair<QSize, QByteArray>> encoded;
    for (const QImage& image : images) {
        if (image.isNull() || image.width() > 256 || image.height() > 256)
            continue;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"))
            encoded.emplace_back(image.size(), png);
    }
    if (encoded.empty())
        return {};
    std::string ico;
    PutU16(ico, 0);
    PutU16(ico, 1);
    PutU16(ico, static_cast<uint32_t>(encoded.size()));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * encoded.size());
    for (const auto& [size, png] : encoded) {
        ico.push_back(static_cast<char>(size.width() & 0xFF)); // 256 is written as 0
        ico.push_back(static_cast<char>(size.height() & 0xFF));
        ico.push_back(0);
        ico.push_back(0);
        PutU16(ico, 1);
        PutU16(ico, 32);
        PutU32(ico, static_cast<uint32_t>(png.size()));
        PutU32(ico, offset);
        offset += static_cast<uint32_t>(png.size());
    }
    for (const auto& entry : encoded)
        ico.append(entry.second.constData(), static_cast<size_t>(entry.second.size()));
    return ico;
}

} // namespace bh
