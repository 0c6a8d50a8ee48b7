// The one-line label that shortens its text: whatever its width, the text it
// shows fits, keeps the ending it was asked to keep while that fits, is read
// whole in its tooltip while it is cut, and shows the whole text again once
// there is room.

#include "ui/widgets/elided_label.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(ElidedLabel, ShownTextAlwaysFitsAndKeepsItsEndingWhileItCan) {
    const QString path = QStringLiteral("/home/ann/projects/a-long-project-folder-name/tree overview");
    const QString tail = QStringLiteral(" overview");
    TElidedLabel label;
    label.show();
    const QFontMetrics metrics = label.fontMetrics();
    struct Case {
        int Width;
        bool KeepsTail;
        bool Whole;
    };
    const Case cases[] = {
        {metrics.horizontalAdvance(path) + 10, true, true},
        {metrics.horizontalAdvance(path) / 2, true, false},
        {metrics.horizontalAdvance(tail) + metrics.horizontalAdvance(QStringLiteral("…")), true, false},
        {metrics.horizontalAdvance(tail) / 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Width);
        label.resize(c.Width, label.height());
        label.SetFullText(path, Qt::ElideMiddle, tail);
        const QString shown = label.text();
        EXPECT_LE(metrics.horizontalAdvance(shown), label.contentsRect().width());
        EXPECT_EQ(shown == path, c.Whole);
        EXPECT_EQ(shown.endsWith(tail), c.KeepsTail);
        if (!c.Whole) {
            EXPECT_TRUE(shown.contains(QStringLiteral("…"))) << shown.toStdString();
        }
        EXPECT_EQ(label.GetFullText(), path);
        EXPECT_EQ(label.toolTip(), c.Whole ? QString() : path);
    }
    // Growing again brings the whole text back.
    label.resize(metrics.horizontalAdvance(path) + 10, label.height());
    EXPECT_EQ(label.text().toStdString(), path.toStdString());
    EXPECT_EQ(label.toolTip(), QString());
}

} // namespace
} // namespace bh
