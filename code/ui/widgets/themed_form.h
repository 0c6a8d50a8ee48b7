#pragma once
// The base of the themed dialog windows: applies the theme before the form is
// first shown and again whenever the theme or a desktop setting changes.

#include <QDialog>

namespace bh {

class TThemedForm : public QDialog {
    Q_OBJECT
public:
    explicit TThemedForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~TThemedForm() override;

    // Runs ApplyTheme unless one runs already or the form is going; an
    // exception from ApplyTheme reaches the caller.
    void ReapplyTheme();

protected:
    // Overrides call the inherited one first. The default is ApplyFormTheme.
    virtual void ApplyTheme();

    bool event(QEvent* event) override;

private:
    void ReapplyThemeFromEvent() noexcept;

    bool fApplyingTheme = false;
    bool fDestroying = false;
};

} // namespace bh
