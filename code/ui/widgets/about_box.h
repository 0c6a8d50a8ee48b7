#pragma once
// The about box: the product's picture, name, version, copyright and
// company on a white panel, and the link to the web site. Shown modally once.

#include <QDialog>
#include <QIcon>
#include <functional>
#include <string>

class QFrame;
class QLabel;
class QPushButton;

namespace bh {

// The product's web site, the about box's link.
inline constexpr const char* kProductWebSite = "https://www.tollerbyworks.com/brenhavel";

class TdlgHelp : public QDialog {
    Q_OBJECT
public:
    // `openLink` opens an address in the desktop's browser (xdg-open when empty).
    TdlgHelp(const std::string& applicationTitle, const QIcon& logo,
             std::function<void(const std::string& address)> openLink = {}, QWidget* parent = nullptr);

    void lblLinkClick();
    // Shows the review link; a click hands the review to `rateBrenhavel`.
    void OfferRateLink(std::function<void()> rateBrenhavel);
    void RateBrenhavelClick();

    QFrame* GetGroupBox() const { return fGroupBox1; }
    QLabel* GetVersionLabel() const { return fLblVersion; }
    QLabel* GetLinkLabel() const { return fLblLink; }
    QLabel* GetRateLink() const { return fRateLink; }

protected:
    bool event(QEvent* event) override;

private:
    void FormCreate(const std::string& applicationTitle, const QIcon& logo);
    void ApplyTheme();

    std::function<void(const std::string& address)> fOpenLink;
    std::function<void()> fRateBrenhavel;
    QFrame* fGroupBox1 = nullptr;
    QLabel* fImage1 = nullptr;
    QLabel* fLabel1 = nullptr;
    QLabel* fLblVersion = nullptr;
    QLabel* fLblCopyright = nullptr;
    QLabel* fLblCompanyName = nullptr;
    QLabel* fLblLink = nullptr;
    QLabel* fRateLink = nullptr;
    QPushButton* fOkBtn = nullptr;
    bool fApplyingTheme = false;
};

} // namespace bh
