/*
 * Checks that the desktop's light or dark preference is read over D-Bus and that a change of it
 * restyles open windows. A fake settings portal answers on a private bus from its own thread,
 * while the main thread asks through the session bus connection as the program would. What it
 * answers goes through ReadPortalColorScheme into the process-wide theme state, which settles the
 * mode that forms and the application palette follow. A change takes the other way: the portal
 * sends a signal and the test runs the event loop until a form has been themed again. The tests
 * are skipped when there is no private bus.
 */
#include "support/qt/qt_test_support.h"
#include "ui/theme_state.h"
#include "ui/widgets/desktop_color_scheme.h"
#include "ui/widgets/theme_colors.h"
#include "ui/widgets/themed_form.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace bh {
namespace {

const char* const kService = "org.freedesktop.portal.Desktop";
const char* const kPath = "/org/freedesktop/portal/desktop";
const char* const kInterface = "org.freedesktop.portal.Settings";

// A settings portal on the private bus. Older portals know only Read, which
// wraps the value in a second variant.
class FakePortal : public QDBusVirtualObject {
public:
    FakePortal(bool hasReadOne, uint32_t colorScheme) : fHasReadOne(hasReadOne), fColorScheme(colorScheme) {}
    std::atomic<uint32_t> fAnswers{0};

    void SetColorScheme(uint32_t value) { fColorScheme = value; }

    QString introspect(const QString&) const override { return {}; }
    // Takes each message sent to the portal's path. Interface and method are checked before the
    // setting's name, so an older portal answers ReadOne with UnknownMethod, which tells a reader
    // to try Read, while a setting it does not have gives NotFound.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        ++fAnswers;
        // The cast loads the atomic into a plain unsigned integer, which a QVariant can hold and
        // D-Bus sends as its type u.
        QVariant value = QVariant::fromValue(QDBusVariant(uint(fColorScheme)));
        bool known = message.arguments().value(0).toString() == "org.freedesktop.appearance" &&
                     message.arguments().value(1).toString() == "color-scheme";
        if (message.interface() != kInterface || (message.member() == "ReadOne" && !fHasReadOne))
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, "No such method"));
        else if (!known)
            connection.send(message.createErrorReply("org.freedesktop.portal.Error.NotFound", "Not found"));
        else if (message.member() == "ReadOne")
            connection.send(message.createReply(value));
        else
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        // True tells Qt that the message has been dealt with; otherwise Qt would send an error
        // reply of its own.
        return true;
    }

private:
    bool fHasReadOne;
    // Announce changes it on the main thread while handleMessage may read it on the service's
    // thread, hence the atomic.
    std::atomic<uint32_t> fColorScheme;
};

// Serves a FakePortal from a thread of its own, so that blocking calls of the
// main thread get their answer.
class PortalService {
public:
    // The connection has its own name, "portal", so it is a different one from the session bus
    // connection that the tests read through.
    PortalService(bool hasReadOne, uint32_t colorScheme)
        : fPortal(new FakePortal(hasReadOne, colorScheme)),
          fConnection(
              QDBusConnection::connectToBus(QString::fromStdString(test::PrivateBusAddress()), "portal")) {
        fThread.start();
        // An object can only be moved away by the thread it lives in, so this is done here on the
        // main thread. The service name is claimed last: whoever sees the name finds the object
        // already answering.
        fPortal->moveToThread(&fThread);
        fConnection.registerVirtualObject(kPath, fPortal);
        fConnection.registerService(kService);
    }
    // Takes down in reverse: first the name, so that no new caller finds the portal, then the
    // object and the connection. The portal is deleted only after wait() has returned, when its
    // thread can no longer be inside handleMessage.
    ~PortalService() {
        fConnection.unregisterService(kService);
        fConnection.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus("portal");
        fThread.quit();
        fThread.wait();
        delete fPortal;
    }
    FakePortal& Portal() { return *fPortal; }
    void Announce(uint32_t colorScheme) {
        // The stored value changes before the signal goes out, so a listener that reacts by
        // reading the portal again gets the new value and not the old one.
        fPortal->SetColorScheme(colorScheme);
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, "SettingChanged");
        signal << QString("org.freedesktop.appearance") << QString("color-scheme")
               << QVariant::fromValue(QDBusVariant(uint(colorScheme)));
        fConnection.send(signal);
    }

private:
    FakePortal* fPortal;
    QDBusConnection fConnection;
    QThread fThread;
};

class DesktopColorSchemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::PrivateBusAddress().empty())
            GTEST_SKIP() << "dbus-daemon is not installed";
    }
    // The theme mode belongs to the whole process, so a mode left behind would reach the tests
    // that run after this one.
    void TearDown() override { test::SetTestThemeMode(TThemeMode::tmLight); }
};

TEST_F(DesktopColorSchemeTest, ReadsTheCurrentAndTheOlderPortal) {
    for (bool hasReadOne : {true, false}) {
        for (uint32_t value : {kColorSchemeNoPreference, kColorSchemePreferDark, kColorSchemePreferLight}) {
            // Lives for one pass only: its destructor gives the service name back before the next
            // pass claims it. With hasReadOne false the value can only arrive through Read, inside
            // two variants.
            PortalService service(hasReadOne, value);
            EXPECT_EQ(ReadPortalColorScheme(QDBusConnection::sessionBus()), value)
                << (hasReadOne ? "ReadOne" : "Read") << " " << value;
        }
    }
}

// Without a PortalService nobody owns the portal's name, and a QDBusConnection made from an
// unknown name is not connected. Both give nullopt, which differs from kColorSchemeNoPreference, a
// real answer of a portal.
TEST_F(DesktopColorSchemeTest, MissingPortalOrBusReadsAsNothing) {
    EXPECT_EQ(ReadPortalColorScheme(QDBusConnection::sessionBus()), std::nullopt);
    EXPECT_EQ(ReadPortalColorScheme(QDBusConnection("not-connected")), std::nullopt);
}

class CountingForm : public TThemedForm {
public:
    int fApplied = 0;

protected:
    void ApplyTheme() override {
        TThemedForm::ApplyTheme();
        // Counted after the base class has finished, so a higher count means that the form already
        // has its new colours.
        ++fApplied;
    }
};

TEST_F(DesktopColorSchemeTest, DesktopWinsOverTheRegistryAndItsChangeReachesOpenWindows) {
    PortalService service(true, kColorSchemePreferDark);
    // The second source gives 1 at every call, so the change from dark to light further down can
    // only come from the portal.
    ProcessThemeState().SetSources({[] { return ReadPortalColorScheme(QDBusConnection::sessionBus()); },
                                    [] { return std::optional<int64_t>(1); }});
    RefreshThemeMode();
    EXPECT_EQ(GetThemeMode(), TThemeMode::tmDark);

    CountingForm form;
    // The form is never shown, so it is polished by hand. The count is taken afterwards, so that
    // theming done while polishing is not mistaken for the effect of the signal.
    form.ensurePolished();
    int appliedBefore = form.fApplied;
    // A signal that arrives before our side has learnt who now owns the
    // portal's name is dropped; a desktop repeats it with every change.
    QElapsedTimer sinceAnnounce;
    ASSERT_TRUE(test::ProcessEventsUntil([&] {
        // The timer is invalid until its first start, so the first pass announces at once and
        // later ones at most every 100 ms, until the form's count rises.
        if (!sinceAnnounce.isValid() || sinceAnnounce.elapsed() > 100) {
            service.Announce(kColorSchemePreferLight);
            sinceAnnounce.start();
        }
        return form.fApplied > appliedBefore;
    }));
    EXPECT_EQ(GetThemeMode(), TThemeMode::tmLight);
    EXPECT_EQ(form.palette().color(QPalette::Window), ToQColor(LightThemePalette().WindowColor));
    EXPECT_EQ(QApplication::palette(), ThemeApplicationPalette(TThemeMode::tmLight));
}

} // namespace
} // namespace bh
