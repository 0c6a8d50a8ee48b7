#pragma once
// The small square buttons of the overview pane's header: one symbol, a name
// for screen readers and a tooltip set in one call. The light look is the
// platform's button; the dark look is painted from the theme palette, as
// the platform's button has none. UI thread only.

#include "overview/widgets/overview_glyphs.h"

#include <QPushButton>
#include <cstdint>
#include <optional>
#include <string>

namespace bh {

class TOverviewHeaderButton : public QPushButton {
    Q_OBJECT
public:
    explicit TOverviewHeaderButton(QWidget* parent = nullptr);

    // A symbol button.
    void Configure(TOverviewGlyph glyph, const std::string& accessibleName, const std::string& hintText);
    // A text button ("…" of "Manage saved scans").
    void Configure(const std::string& caption, const std::string& accessibleName,
                   const std::string& hintText);
    void ApplyTheme();

    const std::string& GetAccessibleName() const { return fAccessibleName; }
    const std::optional<TOverviewGlyph>& GetGlyph() const { return fGlyph; }
    // Times the name was announced to screen readers (Qt sends nothing where no
    // accessibility bridge runs, as offscreen).
    int32_t GetNameAnnouncementCount() const { return fNameAnnouncements; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The look of the dark theme: pressed, hot or plain face.
    virtual bool IsPressedLook() const { return isDown(); }

private:
    void ConfigureCommon(const std::string& accessibleName, const std::string& hintText);
    // Names the button for screen readers and announces the name.
    void UpdateAccessibleName();
    void UpdateLightIcon();
    void PaintDarkButton();

    std::string fAccessibleName;
    std::optional<TOverviewGlyph> fGlyph;
    bool fAnnounced = false;
    int32_t fNameAnnouncements = 0;
};

// The search button: a push-like check button whose pressed look is the
// owner's Checked, whatever a click did.
class TOverviewToggleHeaderButton : public TOverviewHeaderButton {
    Q_OBJECT
public:
    explicit TOverviewToggleHeaderButton(QWidget* parent = nullptr);

    bool GetChecked() const { return fChecked; }
    void SetChecked(bool value);

protected:
    // A click does not toggle; the owner's clicked handler sets Checked.
    void nextCheckState() override {}
    bool IsPressedLook() const override { return isDown() || isChecked(); }

private:
    void SyncCheckState();

    bool fChecked = false;
};

} // namespace bh
