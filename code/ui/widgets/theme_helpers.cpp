/*
 * Colours windows and their controls from the current theme palette. ApplyFormTheme colours the
 * form and starts a walk in which ApplyControlTheme picks the treatment by class and then descends
 * into the control's children. Push buttons get only their text colour there; their face comes
 * from ApplyButtonTheme, which attaches an event filter in dark mode and takes it away in light
 * mode. Colours are fetched anew on each call, so calling again after a mode change is enough to
 * update a window.
 */
#include "ui/widgets/theme_helpers.h"

#include "ui/theme_state.h"
#include "ui/widgets/brenhavel_combo_box.h"
#include "ui/widgets/list_view_theme.h"
#include "ui/widgets/theme_colors.h"
#include "ui/widgets/themed_form.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolBar>
#include <array>
#include <string_view>

namespace bh {

namespace {

// Names the filter object, so that a later ApplyButtonTheme call finds it among the button's
// children and does not add a second one.
const char* const kButtonFaceName = "bhButtonFace";

// Keeps a themed button's face in step with the mouse.
class TButtonFaceFilter : public QObject {
public:
    // The filter is a child of its button and is destroyed with it, so fButton does not dangle.
    explicit TButtonFaceFilter(QPushButton* button) : QObject(button), fButton(button) {
        setObjectName(kButtonFaceName);
        button->installEventFilter(this);
    }
    void Remove() {
        fButton->removeEventFilter(this);
        deleteLater();
    }
    enum TFace { fcNormal, fcHot, fcPressed };
    // Fetches the theme palette each time, so the next mouse event after a theme change already
    // uses the new colours. The disabled face set by ApplyButtonTheme is left alone.
    void SetFace(TFace face) {
        TThemePalette p = GetThemePalette();
        TThemeColor color = face == fcPressed ? p.ButtonPressedColor
                            : face == fcHot   ? p.ButtonHotColor
                                              : p.ButtonColor;
        QPalette palette = fButton->palette();
        SetEnabledColor(palette, QPalette::Button, ToQColor(color));
        fButton->setPalette(palette);
    }
    TFace CurrentFace() const {
        // Pressed wins over hot, since a button held down is usually under the mouse as well.
        return fButton->isDown() ? fcPressed : fButton->underMouse() ? fcHot : fcNormal;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Enter:
            SetFace(fcHot);
            break;
        case QEvent::Leave:
            SetFace(fcNormal);
            break;
        case QEvent::MouseButtonPress:
            SetFace(fcPressed);
            break;
        case QEvent::MouseButtonRelease:
            // The mouse may have been dragged off the button before the release, in which case the
            // face goes back to normal.
            SetFace(fButton->underMouse() ? fcHot : fcNormal);
            break;
        default:
            break;
        }
        // Returning false lets the button handle the event as usual; true would swallow clicks.
        return false;
    }

private:
    QPushButton* fButton;
};

TButtonFaceFilter* FindButtonFace(QPushButton* button) {
    // The class has no Q_OBJECT macro, so findChild looks for a plain QObject by name and
    // dynamic_cast checks the type. When nothing is found the result is null.
    return dynamic_cast<TButtonFaceFilter*>(
        button->findChild<QObject*>(kButtonFaceName, Qt::FindDirectChildrenOnly));
}

bool IsEditControl(const QWidget* control) {
    return qobject_cast<const QLineEdit*>(control) || qobject_cast<const QAbstractSpinBox*>(control) ||
           qobject_cast<const QTextEdit*>(control) || qobject_cast<const QPlainTextEdit*>(control);
}

// The surface of group boxes, tool bars and panels.
void ApplySurface(QWidget* control, const TThemePalette& p) {
    SetWidgetColors(control, p.PanelColor, p.TextColor);
    // A plain widget does not paint its Window colour by itself, so without this the panel colour
    // would not show.
    control->setAutoFillBackground(true);
    control->update();
}

// Together with ApplyControlTheme this forms the recursion over the widget tree. Children that are
// not widgets, such as layouts and filters, are skipped.
void ApplyChildControlThemes(QWidget* parent) {
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Pop-ups and dialogs owned by the control are windows of their own.
        if (widget && !widget->isWindow())
            ApplyControlTheme(widget);
    }
}

// For "bh::TMainWindow" the last colon is at index 3, so the result starts at 4 and is
// "TMainWindow". A name without a colon is returned whole. The view points into the meta-object's
// own string, so nothing is copied.
std::string_view UnqualifiedClassName(const QWidget* widget) {
    std::string_view name = widget->metaObject()->className();
    size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

} // namespace

void ApplyTextColor(QWidget* control, uint8_t kind) {
    if (!control)
        return;
    TThemePalette p = GetThemePalette();
    TThemeColor color = kind == 1   ? p.GrayTextColor
                        : kind == 2 ? p.WarningTextColor
                        : kind == 3 ? p.ErrorTextColor
                                    : p.TextColor;
    SetWidgetTextColor(control, ToQColor(color));
}

void ApplyControlColors(QWidget* control) {
    if (!control)
        return;
    TThemePalette p = GetThemePalette();
    SetWidgetColors(control, p.EditColor, p.TextColor);
}

void ApplyButtonTheme(QPushButton* button) {
    if (!button)
        return;
    TButtonFaceFilter* face = FindButtonFace(button);
    if (GetThemeMode() == TThemeMode::tmLight) {
        if (face)
            face->Remove();
        // An empty palette drops the colours set in dark mode, and the button inherits the
        // application's again.
        button->setPalette(QPalette());
        return;
    }
    TThemePalette p = GetThemePalette();
    QPalette palette = button->palette();
    // These system colours resolve through the light palette in dark mode too, so the text does
    // not follow p.TextColor.
    SetEnabledColor(palette, QPalette::ButtonText, ToQColor(SystemColor(COLOR_BTNTEXT)));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, ToQColor(SystemColor(COLOR_GRAYTEXT)));
    palette.setColor(QPalette::Disabled, QPalette::Button, ToQColor(p.ButtonPressedColor));
    button->setPalette(palette);
    if (!face)
        face = new TButtonFaceFilter(button);
    // The theme can change while the mouse is over the button, so the first face follows its
    // present state and does not wait for the next Enter event.
    face->SetFace(face->CurrentFace());
}

void ApplyExplorerTheme(QWidget* control) {
    if (!control)
        return;
    control->update();
    // findChildren searches the whole subtree, not just direct children.
    for (QWidget* child : control->findChildren<QWidget*>())
        child->update();
}

void SetTreeFontColor(QAbstractItemView* tree, QWidget* fontOwner, TThemeColor color) {
    if (!tree || !fontOwner)
        return;
    SetWidgetTextColor(fontOwner, ToQColor(color));
    // WA_SetPalette marks a widget that was given a palette of its own. Any other tree inherits
    // its colours, and setting one here would end that.
    if (tree->testAttribute(Qt::WA_SetPalette))
        SetWidgetTextColor(tree, ToQColor(color));
}

void ApplyFormTheme(QWidget* form) {
    if (!form)
        return;
    TThemePalette p = GetThemePalette();
    SetWidgetColors(form, p.WindowColor, p.TextColor);
    ApplyChildControlThemes(form);
    form->update();
}

// The first matching branch decides, so the order of the tests matters where one class derives
// from another. Controls matching no branch keep their colours, but their children are still
// visited.
void ApplyControlTheme(QWidget* control) {
    if (!control)
        return;
    TThemePalette p = GetThemePalette();
    if (IsEditControl(control)) {
        ApplyControlColors(control);
    } else if (auto* themedCombo = qobject_cast<TBrenhavelComboBox*>(control)) {
        // Tested ahead of the general QComboBox branch, so that this class applies its own
        // colours.
        themedCombo->ApplyTheme();
    } else if (qobject_cast<QComboBox*>(control)) {
        ApplyControlColors(control);
    } else if (qobject_cast<QLabel*>(control)) {
        ApplyTextColor(control, 0);
    } else if (qobject_cast<QPushButton*>(control)) {
        SetWidgetTextColor(control, ToQColor(p.TextColor));
    } else if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control)) {
        SetWidgetColors(control, p.WindowColor, p.TextColor);
    } else if (qobject_cast<QGroupBox*>(control) || qobject_cast<QToolBar*>(control) ||
               control->metaObject() == &QFrame::staticMetaObject) {
        // Comparing meta-objects accepts a plain QFrame without accepting every class derived from
        // it. A qobject_cast would also match item views, which derive from QFrame, and they would
        // never reach the branch below.
        ApplySurface(control, p);
    } else if (auto* view = qobject_cast<QAbstractItemView*>(control);
               view && !qobject_cast<QHeaderView*>(view)) {
        // A header is an item view too, but the condition keeps it out of the list colouring.
        ApplyListViewTheme(view);
    }
    // Runs whichever branch was taken, so inner parts are coloured as well, for example the line
    // edit inside a spin box.
    ApplyChildControlThemes(control);
}

bool IsThemedWindow(const QWidget* form) {
    if (!form)
        return false;
    if (qobject_cast<const TThemedForm*>(form))
        return true;
    static constexpr std::array<std::string_view, 5> kSelfThemedWindows = {
        "TMainWindow", "TfrmVirtualFileList", "TfrmFilesGroups", "TfrmManageScans", "TdlgHelp"};
    // Compared by name, so these window classes need not be included here. The match is exact:
    // renaming one, or deriving a class with its own Q_OBJECT from it, ends the match.
    std::string_view name = UnqualifiedClassName(form);
    for (std::string_view known : kSelfThemedWindows)
        if (name == known)
            return true;
    return false;
}

} // namespace bh
