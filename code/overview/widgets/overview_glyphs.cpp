/*
 * Renders a symbol from an SVG in the library's resources, tinted in the caller's colour.
 * RenderOverviewGlyph answers from its cache where it can; otherwise DrawGlyph loads the icon that
 * GlyphIconName names, recolours it and returns it to be kept.
 */
#include "overview/widgets/overview_glyphs.h"

#include <QFile>
#include <QHash>
#include <QIcon>
#include <QPainter>

// The resources live in this static library; they must be registered by hand.
static void InitializeOverviewIconResources() {
    // Stays outside the namespace, because the macro declares a function that has to be found at
    // global scope.
    Q_INIT_RESOURCE(overview_icons);
}

namespace bh {

namespace {

QString GlyphIconName(TOverviewGlyph glyph) {
    switch (glyph) {
    case TOverviewGlyph::Save:
        return QStringLiteral("document-save");
    case TOverviewGlyph::Export:
        return QStringLiteral("document-export");
    case TOverviewGlyph::Refresh:
        return QStringLiteral("view-refresh");
    case TOverviewGlyph::Search:
        return QStringLiteral("edit-find");
    case TOverviewGlyph::Hide:
        return QStringLiteral("window-close");
    case TOverviewGlyph::Help:
        return QStringLiteral("help-about");
    }
    return {};
}

QPixmap DrawGlyph(TOverviewGlyph glyph, const QColor& color, int size, qreal devicePixelRatio) {
    // The static's initializer runs once, before the first look at a resource path.
    static const bool initialized = (InitializeOverviewIconResources(), true);
    (void)initialized;
    // The light variant: only its shape is used.
    const QString path = QStringLiteral(":/overview-icons/light/%1.svg").arg(GlyphIconName(glyph));
    if (!QFile::exists(path) || size <= 0)
        return {};
    // Size 16 at ratio 1.5 is drawn with 24 real pixels.
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QImage image =
        QIcon(path).pixmap(pixels, pixels).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    QPainter painter(&image);
    // SourceIn takes the fill's colour but scales it by the alpha already in the image, so the
    // icon's soft edges survive.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    // Makes the 24 pixels measure 16 units again.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace

QPixmap RenderOverviewGlyph(TOverviewGlyph glyph, const QColor& color, int size, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(static_cast<int>(glyph))
                            .arg(color.rgba())
                            .arg(size)
                            .arg(devicePixelRatio);
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    QPixmap pixmap = DrawGlyph(glyph, color, size, devicePixelRatio);
    // A null pixmap is kept as well, so a missing icon is looked for once per key.
    cache.insert(key, pixmap);
    return pixmap;
}

} // namespace bh
