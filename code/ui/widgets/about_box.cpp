/*
 * Builds a fixed-size dialog with a logo, product texts, a web link, an optional rating link and a
 * Close button. The labels sit at fixed positions in a white frame, and clicks on the links run
 * stored callbacks. Colours are applied at the end of construction and again on a theme change,
 * after the shared theme state has been refreshed.
 */
#include "ui/widgets/about_box.h"

#include "foundation/version_info.h"
#include "platform/desktop_shell.h"
#include "ui/theme_state.h"
#include "ui/widgets/theme_application.h"
#include "ui/widgets/theme_colors.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace bh {

namespace {

constexpr int kWidth = 488;
constexpr int kHeight = 556;
constexpr int kLabelWidth = 483;

// A label that is clicked like a link.
class TLinkLabel : public QLabel {
public:
    TLinkLabel(const QString& text, QWidget* parent, std::function<void()> onClick)
        : QLabel(text, parent), fOnClick(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release must fall inside the label, so a user can call off a click by dragging away
        // before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && fOnClick)
            fOnClick();
    }

private:
    std::function<void()> fOnClick;
};

// Styles the label it is given and returns the same pointer, so creation and layout fit in one
// expression. The font size is in pixels like the geometry, which keeps the text in proportion to
// its fixed box.
QLabel* CentredLabel(QLabel* label, int top, int height, int pixelSize, bool underline = false) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    font.setUnderline(underline);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(2, top, kLabelWidth, height);
    return label;
}

} // namespace

TdlgHelp::TdlgHelp(const std::string& applicationTitle, const QIcon& logo,
                   std::function<void(const std::string& address)> openLink, QWidget* parent)
    : QDialog(parent), fOpenLink(std::move(openLink)) {
    // lblLinkClick calls fOpenLink without a check, so an empty callback is replaced here by the
    // desktop's default handler.
    if (!fOpenLink)
        fOpenLink = [](const std::string& address) { OpenWithDefaultApplication(address); };
    FormCreate(applicationTitle, logo);
}

void TdlgHelp::FormCreate(const std::string& applicationTitle, const QIcon& logo) {
    setWindowTitle(QString::fromStdString("About " + applicationTitle));
    setFixedSize(kWidth, kHeight);
    fGroupBox1 = new QFrame(this);
    // Leaves 39 of the 556 pixels below the frame for the button, which ends 8 pixels short of the
    // bottom and right edges (523 + 25 = 548, 405 + 75 = 480).
    fGroupBox1->setGeometry(0, 0, kWidth + 1, 517);
    // A plain child frame does not fill its own background, so without this the window's colour
    // would show through in place of the white.
    fGroupBox1->setAutoFillBackground(true);
    fImage1 = new QLabel(fGroupBox1);
    fImage1->setGeometry(56, 24, 353, 345);
    fImage1->setAlignment(Qt::AlignCenter);
    // At most 256 pixels high and centred in 345, the logo spans roughly 68 to 324. That leaves
    // room for the title above (24 to 57) and the version below (from 330), whose labels overlap
    // the image label.
    fImage1->setPixmap(logo.pixmap(256, 256));
    fLabel1 = CentredLabel(new QLabel(QStringLiteral("Brenhavel - where your disk space went"), fGroupBox1),
                           24, 33, 21);
    fLblVersion = CentredLabel(
        new QLabel(QString::fromStdString("Version " + GetApplicationVersion()), fGroupBox1), 330, 27, 13);
    fLblCopyright =
        CentredLabel(new QLabel(QString::fromStdString(GetLegalCopyright()), fGroupBox1), 351, 27, 13);
    fLblCompanyName =
        CentredLabel(new QLabel(QString::fromStdString(GetCompanyName()), fGroupBox1), 381, 33, 21);
    fLblLink = CentredLabel(
        new TLinkLabel(QString::fromUtf8(kProductWebSite), fGroupBox1, [this] { lblLinkClick(); }), 420, 13,
        11, true);
    // Hidden until the caller offers the review (a software centre can show it).
    fRateLink = CentredLabel(new TLinkLabel(QStringLiteral("Rate Brenhavel in the software centre"),
                                            fGroupBox1, [this] { RateBrenhavelClick(); }),
                             459, 20, 16, true);
    fRateLink->hide();
    fOkBtn = new QPushButton(QStringLiteral("Close"), this);
    fOkBtn->setGeometry(405, 523, 75, 25);
    fOkBtn->setDefault(true);
    connect(fOkBtn, &QPushButton::clicked, this, &QDialog::accept);
    // Must come last, because it uses the frame and labels created above.
    ApplyTheme();
}

void TdlgHelp::lblLinkClick() {
    fOpenLink(kProductWebSite);
}

void TdlgHelp::OfferRateLink(std::function<void()> rateBrenhavel) {
    fRateBrenhavel = std::move(rateBrenhavel);
    // An empty callback hides the link again, so the offer can be withdrawn.
    fRateLink->setVisible(static_cast<bool>(fRateBrenhavel));
}

void TdlgHelp::RateBrenhavelClick() {
    if (fRateBrenhavel)
        fRateBrenhavel();
}

bool TdlgHelp::event(QEvent* event) {
    if (IsThemeChangeEvent(event)) {
        // The base class handles the event first and its answer is returned. RefreshThemeMode must
        // precede ApplyTheme, which takes the cached palette and would otherwise paint the old
        // colours.
        const bool handled = QDialog::event(event);
        RefreshThemeMode();
        ApplyTheme();
        return handled;
    }
    return QDialog::event(event);
}

void TdlgHelp::ApplyTheme() {
    // Setting colours can itself send change events to this dialog; the flag stops one that counts
    // as a theme change from coming back here through event() without end.
    if (fApplyingTheme)
        return;
    fApplyingTheme = true;
    const TThemePalette palette = GetThemePalette();
    SetWidgetColors(this, palette.WindowColor, palette.TextColor);
    // The centre stays white with black text in both modes.
    SetWidgetColors(fGroupBox1, MakeRgb(0xFF, 0xFF, 0xFF), MakeRgb(0, 0, 0));
    for (QLabel* label : {fLabel1, fLblVersion, fLblCopyright, fLblCompanyName})
        SetWidgetTextColor(label, Qt::black);
    // System colours resolve against the light palette, which suits the white centre in both
    // modes; the dark theme's LinkColor is chosen for dark backgrounds.
    for (QLabel* link : {fLblLink, fRateLink})
        SetWidgetTextColor(link, ToQColor(SystemColor(COLOR_HOTLIGHT)));
    update();
    fApplyingTheme = false;
}

} // namespace bh
