/*
 * Draws the stock executable icon at a requested size, first from the SVG built into the library
 * and, when that yields no image, from the desktop theme.
 */
#include "apps/icons/stock_icon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QThread>
#include <mutex>

// Stays outside the namespace, because Q_INIT_RESOURCE declares a global function that would not
// link from inside one.
static void InitStockIconResources() {
    Q_INIT_RESOURCE(app_icons);
}

namespace bh {

QImage RenderStockApplicationIcon(int pixelSize) {
    if (pixelSize < 1 || pixelSize > 256)
        return {};
    static std::once_flag resources;
    std::call_once(resources, InitStockIconResources);
    QImageReader reader(":/appicons/light/application-x-executable.svg");
    reader.setScaledSize(QSize(pixelSize, pixelSize));
    QImage image = reader.read();
    // QPixmap needs a QGuiApplication and its thread; on other threads the image stays null.
    if (image.isNull() && QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread() &&
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        image = QIcon::fromTheme("application-x-executable").pixmap(pixelSize, pixelSize).toImage();
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace bh
