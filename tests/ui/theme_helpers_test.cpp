/*
 * Checks how the light and dark themes reach widgets: through palettes for ordinary controls, and
 * through their own painting for the tool bar, the group box and the list header. A test that
 * needs a mode sets it before it themes its widgets, and carries a later change to them by another
 * apply call or a theme notice. The form tests count the passes in fApplied. The painting tests
 * grab pictures of widgets that were never shown and compare single pixels, so a change of drawing
 * offsets shows up here as well.
 */
#include "support/qt/qt_test_support.h"
#include "ui/theme_state.h"
#include "ui/widgets/brenhavel_combo_box.h"
#include "ui/widgets/brenhavel_group_box.h"
#include "ui/widgets/brenhavel_tool_bar.h"
#include "ui/widgets/list_view_theme.h"
#include "ui/widgets/theme_application.h"
#include "ui/widgets/theme_colors.h"
#include "ui/widgets/theme_helpers.h"
#include "ui/widgets/themed_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>

namespace bh {

// Named like the program's main window, which themes itself by hand.
class TMainWindow : public QWidget {
    Q_OBJECT
public:
    int fThemeNotices = 0;

protected:
    bool event(QEvent* event) override {
        if (IsThemeChangeEvent(event))
            ++fThemeNotices;
        return QWidget::event(event);
    }
};

namespace {

using enum TThemeMode;

QColor Color(TThemeColor color) {
    return ToQColor(color);
}

// A themed dialog with one control of each kind.
class SampleForm : public TThemedForm {
public:
    // Adding the controls to the layout makes the form their owner. fGroupEdit goes into the
    // group's own layout and so is a grandchild of the form: it gets its colours only if the theme
    // goes down through nested children.
    SampleForm() {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(fLabel = new QLabel("Name:"));
        layout->addWidget(fEdit = new QLineEdit("text"));
        layout->addWidget(fPlainCombo = new QComboBox);
        layout->addWidget(fThemedCombo = new TBrenhavelComboBox);
        layout->addWidget(fCheck = new QCheckBox("Check"));
        layout->addWidget(fButton = new QPushButton("OK"));
        layout->addWidget(fGroup = new TBrenhavelGroupBox("Options"));
        auto* inner = new QVBoxLayout(fGroup);
        inner->addWidget(fGroupEdit = new QLineEdit);
        layout->addWidget(fPanel = new QFrame);
        layout->addWidget(fTree = new QTreeWidget);
        fThemedCombo->addItems({"One", "Two"});
        fTree->setHeaderLabels({"Name", "Size"});
    }
    int fApplied = 0;
    QLabel* fLabel;
    QLineEdit* fEdit;
    QComboBox* fPlainCombo;
    TBrenhavelComboBox* fThemedCombo;
    QCheckBox* fCheck;
    QPushButton* fButton;
    TBrenhavelGroupBox* fGroup;
    QLineEdit* fGroupEdit;
    QFrame* fPanel;
    QTreeWidget* fTree;

protected:
    void ApplyTheme() override {
        // The base class does the colouring; the count goes up only after it has finished without
        // an exception.
        TThemedForm::ApplyTheme();
        ++fApplied;
    }
};

class ThemeHelpersTest : public ::testing::Test {
protected:
    // The mode belongs to the whole process and outlives a test, so it goes back to light here,
    // which gtest runs even after a failed ASSERT.
    void TearDown() override { test::SetTestThemeMode(tmLight); }
};

TEST_F(ThemeHelpersTest, FormThemeColoursEachControlByItsKindAndFollowsAModeChange) {
    test::SetTestThemeMode(tmDark);
    TThemePalette p = GetThemePalette();
    SampleForm form;
    form.ensurePolished(); // the first polish applies the theme
    ASSERT_EQ(form.fApplied, 1);

    EXPECT_EQ(form.palette().color(QPalette::Window), Color(p.WindowColor));
    EXPECT_EQ(form.palette().color(QPalette::WindowText), Color(p.TextColor));
    EXPECT_EQ(form.fLabel->palette().color(QPalette::WindowText), Color(p.TextColor));
    EXPECT_EQ(form.fEdit->palette().color(QPalette::Base), Color(p.EditColor));
    EXPECT_EQ(form.fEdit->palette().color(QPalette::Text), Color(p.TextColor));
    EXPECT_EQ(form.fPlainCombo->palette().color(QPalette::Button), Color(p.EditColor));
    EXPECT_EQ(form.fThemedCombo->palette().color(QPalette::Base), Color(p.EditColor));
    EXPECT_TRUE(form.fThemedCombo->IsDarkOwnerDraw());
    EXPECT_EQ(form.fCheck->palette().color(QPalette::Window), Color(p.WindowColor));
    EXPECT_EQ(form.fButton->palette().color(QPalette::ButtonText), Color(p.TextColor));
    EXPECT_EQ(form.fGroup->palette().color(QPalette::Window), Color(p.PanelColor));
    EXPECT_TRUE(form.fGroup->autoFillBackground());
    EXPECT_EQ(form.fGroupEdit->palette().color(QPalette::Base), Color(p.EditColor)); // inside the group
    EXPECT_EQ(form.fPanel->palette().color(QPalette::Window), Color(p.PanelColor));
    EXPECT_EQ(form.fTree->palette().color(QPalette::Base), Color(p.WindowColor));
    // Disabled text keeps the application's grey.
    form.fLabel->setEnabled(false);
    EXPECT_EQ(form.fLabel->palette().color(QPalette::Disabled, QPalette::WindowText), Color(p.GrayTextColor));

    test::SetTestThemeMode(tmLight);
    // The form learns of the new mode through this event. It is sent directly, so no event loop is
    // needed.
    QEvent notice(ThemeSettingChangeEventType());
    QCoreApplication::sendEvent(&form, &notice);
    TThemePalette l = GetThemePalette();
    EXPECT_EQ(form.fApplied, 2);
    EXPECT_EQ(form.palette().color(QPalette::Window), Color(l.WindowColor));
    EXPECT_EQ(form.fEdit->palette().color(QPalette::Base), Color(l.EditColor));
    EXPECT_EQ(form.fGroupEdit->palette().color(QPalette::Text), Color(l.TextColor));
    EXPECT_FALSE(form.fThemedCombo->IsDarkOwnerDraw());
}

// WCAG's contrast ratio of two colours.
double ContrastRatio(const QColor& a, const QColor& b) {
    // Turns each sRGB channel into linear light first, for example 0.5 into about 0.21, and then
    // weighs green most and blue least. White gives 1 and black 0.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    // The lighter colour goes on top, so the order of a and b does not matter. White on black
    // gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Hidden files and secondary lines are drawn in the grey text colour on the
// window and on panels: readable in both themes.
TEST_F(ThemeHelpersTest, GreyTextReadsOnEverySurfaceOfBothThemes) {
    // Takes both palettes directly and not through the mode, so nothing has to be switched. The
    // limit of 4.5 is WCAG's AA minimum for text of normal size.
    for (const TThemePalette& palette : {LightThemePalette(), DarkThemePalette()}) {
        const QColor gray = ToQColor(palette.GrayTextColor);
        for (TThemeColor surface : {palette.WindowColor, palette.PanelColor, palette.HeaderColor})
            EXPECT_GE(ContrastRatio(gray, ToQColor(surface)), 4.5)
                << gray.name().toStdString() << " on " << ToQColor(surface).name().toStdString();
    }
}

TEST_F(ThemeHelpersTest, TextColourKindsAndNullControls) {
    test::SetTestThemeMode(tmDark);
    TThemePalette p = GetThemePalette();
    // 9 is not one of the special kinds and falls back to the plain text colour.
    const std::pair<uint8_t, TThemeColor> kinds[] = {{0, p.TextColor},
                                                     {1, p.GrayTextColor},
                                                     {2, p.WarningTextColor},
                                                     {3, p.ErrorTextColor},
                                                     {9, p.TextColor}};
    QLabel label;
    for (auto [kind, expected] : kinds) {
        ApplyTextColor(&label, kind);
        EXPECT_EQ(label.palette().color(QPalette::WindowText), Color(expected)) << int(kind);
    }
    // A null control is ignored by each of these; the test passes by getting through the calls.
    ApplyTextColor(nullptr, 1);
    ApplyControlColors(nullptr);
    ApplyButtonTheme(nullptr);
    ApplyExplorerTheme(nullptr);
    ApplyControlTheme(nullptr);
    ApplyFormTheme(nullptr);
    SetTreeFontColor(nullptr, &label, p.TextColor);
}

TEST_F(ThemeHelpersTest, ThemedButtonFaceFollowsTheMouseInDarkModeOnly) {
    test::SetTestThemeMode(tmDark);
    TThemePalette p = GetThemePalette();
    QPushButton button("Search");
    ApplyButtonTheme(&button);
    EXPECT_EQ(button.palette().color(QPalette::Button), Color(p.ButtonColor));
    EXPECT_EQ(button.palette().color(QPalette::ButtonText), Color(SystemColor(COLOR_BTNTEXT)));
    EXPECT_EQ(button.palette().color(QPalette::Disabled, QPalette::Button), Color(p.ButtonPressedColor));

    const std::pair<QEvent::Type, TThemeColor> steps[] = {{QEvent::Enter, p.ButtonHotColor},
                                                          {QEvent::Leave, p.ButtonColor}};
    for (auto [type, expected] : steps) {
        QEvent event(type);
        QCoreApplication::sendEvent(&button, &event);
        EXPECT_EQ(button.palette().color(QPalette::Button), Color(expected)) << type;
    }

    test::SetTestThemeMode(tmLight);
    ApplyButtonTheme(&button);
    // The whole palette must equal the application's, so no single role may keep a dark colour.
    EXPECT_EQ(button.palette(), QApplication::palette(&button));
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&button, &enter);
    // Objects given to deleteLater go only when an event loop handles them, and none runs here.
    // Delivering the deletions by hand shows that nothing released by the change puts the dark
    // face back.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(button.palette(), QApplication::palette(&button)); // the dark face is gone for good
}

TEST_F(ThemeHelpersTest, OnlyADropDownListBecomesOwnerDrawnAndReturnsInLightMode) {
    test::SetTestThemeMode(tmDark);
    TBrenhavelComboBox list, editable;
    editable.setEditable(true);
    // Kept from before the theme, so the last check can ask for the very same delegate. That works
    // only if dark mode leaves it alive.
    QAbstractItemDelegate* styleDelegate = list.itemDelegate();
    list.ApplyTheme();
    editable.ApplyTheme();
    EXPECT_TRUE(list.IsDarkOwnerDraw());
    EXPECT_NE(list.itemDelegate(), styleDelegate);
    EXPECT_FALSE(editable.IsDarkOwnerDraw());

    test::SetTestThemeMode(tmLight);
    list.ApplyTheme();
    EXPECT_FALSE(list.IsDarkOwnerDraw());
    EXPECT_EQ(list.itemDelegate(), styleDelegate);
}

// Calls ReapplyTheme from within ApplyTheme on purpose: without the guard the two would call each
// other without end. The count goes up before the throw, so a failed pass is counted too.
class GuardedForm : public TThemedForm {
public:
    int fApplied = 0;
    bool fRaise = false;

protected:
    void ApplyTheme() override {
        ++fApplied;
        ReapplyTheme(); // nested: skipped
        if (fRaise)
            throw std::runtime_error("paint failed");
    }
};

TEST_F(ThemeHelpersTest, ReapplyIsGuardedAgainstNestingAndRecoversFromAnException) {
    GuardedForm form;
    form.ReapplyTheme();
    EXPECT_EQ(form.fApplied, 1);
    form.fRaise = true;
    EXPECT_THROW(form.ReapplyTheme(), std::runtime_error);
    form.fRaise = false;
    // The exception cut the second pass short. Had the guard stayed set, this call would be
    // skipped and fApplied would stay at 2 instead of reaching 3.
    form.ReapplyTheme();
    EXPECT_EQ(form.fApplied, 3);
    // A theme change applies again, also without a change of mode.
    QEvent change(QEvent::ThemeChange);
    QCoreApplication::sendEvent(&form, &change);
    EXPECT_EQ(form.fApplied, 4);
}

TEST_F(ThemeHelpersTest, ThemedWindowsAreThemedFormsAndTheSelfThemedMainWindows) {
    TThemedForm themed;
    TMainWindow main;
    QDialog other;
    EXPECT_TRUE(IsThemedWindow(&themed));
    EXPECT_TRUE(IsThemedWindow(&main));
    EXPECT_FALSE(IsThemedWindow(&other));
    EXPECT_FALSE(IsThemedWindow(nullptr));
}

TEST_F(ThemeHelpersTest, SettingChangeReachesEveryTopLevelWindowAndSwitchesTheApplication) {
    test::SetTestThemeMode(tmDark);
    SampleForm form;
    TMainWindow main;
    form.ensurePolished();
    int appliedBefore = form.fApplied;
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Color(DarkThemePalette().WindowColor));

    // The mode is now to come from this source, whose 1 stands for light. Neither window is shown,
    // so the notice must reach hidden top-level windows as well.
    ProcessThemeState().SetSources({nullptr, [] { return std::optional<int64_t>(1); }});
    NotifyThemeSettingChange();
    EXPECT_EQ(GetThemeMode(), tmLight);
    EXPECT_EQ(QApplication::palette(), ThemeApplicationPalette(tmLight));
    EXPECT_EQ(form.fApplied, appliedBefore + 1);
    EXPECT_EQ(main.fThemeNotices, 1);
}

QImage Grab(QWidget& widget) {
    // A widget that was never shown may not be polished yet; this lets the style and theme take
    // effect before the picture is taken.
    widget.ensurePolished();
    return widget.grab().toImage();
}

// Whether the sort arrow drawn between the columns left and right of a header
// image points up: its widest row, the base, lies below its middle.
bool SortArrowPointsUp(const QImage& header, int left, int right) {
    // The background is sampled at the left edge near the top, so that point must lie clear of the
    // caption and the arrow.
    const int background = header.pixelColor(left, 1).lightness();
    int top = -1, bottom = -1, widestRow = -1, widest = 0;
    for (int y = 1; y < header.height() - 1; ++y) {
        int ink = 0;
        // A pixel counts as ink only if its lightness, on a scale up to 255, differs by more than
        // 60, so faint shading and soft edges are passed over.
        for (int x = left; x < right; ++x)
            if (std::abs(header.pixelColor(x, y).lightness() - background) > 60)
                ++ink;
        if (ink > 0 && top < 0)
            top = y;
        if (ink > 0)
            bottom = y;
        if (ink > widest) {
            widest = ink;
            widestRow = y;
        }
    }
    // With ink widths 1, 3, 5 in rows 6 to 8 the base is row 8: 2 > 0, so the arrow points up.
    // Turned over, the base is row 6, and 0 > 2 is false. A picture without ink compares 0 > 0 and
    // gives false too.
    return widestRow - top > bottom - widestRow;
}

TEST_F(ThemeHelpersTest, DarkListHeaderIsPaintedInHeaderColoursAndLightLeavesItToTheStyle) {
    test::SetTestThemeMode(tmDark);
    TThemePalette p = GetThemePalette();
    QTreeWidget tree;
    tree.setHeaderLabels({"Name", "Size"});
    tree.header()->setSortIndicatorShown(true);
    tree.header()->setSortIndicator(0, Qt::AscendingOrder);
    tree.resize(300, 120);
    ApplyListViewTheme(&tree);
    QImage header = Grab(*tree.header());
    // Section 0 starts at 0, so its width is also the first x past it; its last pixel, at
    // sectionRight - 1, carries the dividing line.
    int sectionRight = tree.header()->sectionSize(0); // exclusive
    int middle = header.height() / 2;
    EXPECT_EQ(header.pixelColor(sectionRight - 30, 2), Color(p.HeaderColor));
    EXPECT_EQ(header.pixelColor(sectionRight - 1, 2), Color(p.BorderColor));
    EXPECT_EQ(header.pixelColor(10, header.height() - 1), Color(p.BorderColor));
    // The sort triangle of an ascending column points up around (right - 9, middle): its base is below.
    EXPECT_EQ(header.pixelColor(sectionRight - 9, middle + 1), Color(p.HeaderTextColor));
    // Above the tip the middle column is still background, and four pixels to the side only the
    // wide base has ink. An arrow turned over would fail these checks.
    EXPECT_EQ(header.pixelColor(sectionRight - 9, middle - 3), Color(p.HeaderColor));
    EXPECT_EQ(header.pixelColor(sectionRight - 13, middle + 2), Color(p.HeaderTextColor));
    EXPECT_EQ(header.pixelColor(sectionRight - 13, middle - 2), Color(p.HeaderColor));

    test::SetTestThemeMode(tmLight);
    ApplyListViewTheme(&tree);
    // Pending deletions are delivered by hand, as no event loop runs, so that the dark painting is
    // gone before the next grab.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(Grab(*tree.header()).pixelColor(sectionRight - 30, 2), Color(DarkThemePalette().HeaderColor));
    // The style's arrow points the same way: up for ascending, down for descending.
    EXPECT_TRUE(SortArrowPointsUp(Grab(*tree.header()), sectionRight - 24, sectionRight - 2));
    tree.header()->setSortIndicator(0, Qt::DescendingOrder);
    EXPECT_FALSE(SortArrowPointsUp(Grab(*tree.header()), sectionRight - 24, sectionRight - 2));
    // A section as wide as asked shows its caption and the arrow in both modes.
    const int captionWidth = tree.header()->fontMetrics().horizontalAdvance(QStringLiteral("Name"));
    EXPECT_GE(ListViewHeaderSectionWidth(tree.header(), 0), captionWidth + 25);
}

TEST_F(ThemeHelpersTest, DarkToolBarAndGroupBoxPaintThemselves) {
    test::SetTestThemeMode(tmDark);
    TThemePalette p = GetThemePalette();
    TBrenhavelToolBar toolbar;
    toolbar.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* add = toolbar.addAction("Add");
    toolbar.addSeparator();
    QAction* remove = toolbar.addAction("Remove");
    add->setCheckable(true);
    add->setChecked(true);
    toolbar.resize(300, 32);
    QImage bar = Grab(toolbar);
    QWidget* addButton = toolbar.widgetForAction(add);
    QWidget* removeButton = toolbar.widgetForAction(remove);
    // One pixel inside the corner lies clear of icon and text and shows the face alone: the
    // pressed colour for the checked action, the bar's own colour for the other.
    EXPECT_EQ(bar.pixelColor(addButton->geometry().topLeft() + QPoint(1, 1)), Color(p.PressedColor));
    EXPECT_EQ(bar.pixelColor(removeButton->geometry().topLeft() + QPoint(1, 1)), Color(p.PanelColor));

    TBrenhavelGroupBox group("Run options");
    group.resize(200, 100);
    QImage box = Grab(group);
    EXPECT_EQ(box.pixelColor(100, 50), Color(p.PanelColor));
    EXPECT_EQ(box.pixelColor(100, 99), Color(p.BorderColor));
    EXPECT_EQ(box.pixelColor(0, 50), Color(p.BorderColor));
}

} // namespace
} // namespace bh

#include "theme_helpers_test.moc"
