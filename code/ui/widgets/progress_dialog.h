#pragma once
// A progress window with a title, three text lines, a cancel text, a picture
// and a position; the window exists between Execute and Stop. UI thread only.

#include "ui/widgets/progress_window.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <string>

namespace bh {

class TProgressDialog : public QObject {
    Q_OBJECT
public:
    // The owner must be null or a widget; anything else raises
    // "Error: Component must be owned by TForm or descendent of TForm " and its class name.
    explicit TProgressDialog(QObject* owner = nullptr);
    ~TProgressDialog() override;

    const std::string& GetTitle() const { return fTitle; }
    void SetTitle(const std::string& title);
    TCommonAVI GetCommonAVI() const { return fCommonAVI; }
    void SetCommonAVI(TCommonAVI animation) { fCommonAVI = animation; }
    uint32_t GetMax() const { return fMax; }
    void SetMax(uint32_t value);
    uint32_t GetPosition() const { return fPosition; }
    void SetPosition(uint32_t value);
    bool GetModal() const { return fModal; }
    void SetModal(bool modal) { fModal = modal; }
    // Line 3 is left to an estimate of the time remaining and not set by SetFooter.
    bool GetAutoCalcFooter() const { return fAutoCalcFooter; }
    void SetAutoCalcFooter(bool value) { fAutoCalcFooter = value; }
    // Shown on line 3 once the user pressed Cancel.
    const std::string& GetTextCancel() const { return fCancelMsg; }
    void SetTextCancel(const std::string& text);

    void SetLine1(const std::string& text, bool compact);
    void SetLine2(const std::string& text, bool compact);
    void SetFooter(const std::string& text, bool compact);
    void Step() { SetPosition(fPosition + 1); }

    // True without a window (before Execute, after Stop) and after a press of Cancel.
    bool GetCancelled() const;

    // Shows the window over the parent (window-modal when Modal); Execute()
    // uses the owner. A window still shown is stopped first.
    void Execute(QWidget* parent);
    void Execute();
    // Closes the window.
    void Stop();

    // The shown window, or null.
    TProgressWindow* GetWindow() const { return fWindow; }

private:
    void PassLine(int line);

    std::string fTitle;
    TCommonAVI fCommonAVI = TCommonAVI::aviNone;
    std::string fLines[3];
    bool fCompact[3] = {false, false, false};
    std::string fCancelMsg;
    uint32_t fMax = 0;
    uint32_t fPosition = 0;
    QPointer<QWidget> fParent;
    QPointer<TProgressWindow> fWindow;
    bool fModal = false;
    bool fAutoCalcFooter = false;
};

} // namespace bh
