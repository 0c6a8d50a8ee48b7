// One QApplication for the whole program, its UI thread, and a private
// session bus, so that no desktop setting of the machine reaches the tests.

#include "platform/blocking_check.h"
#include "support/qt/qt_test_support.h"
#include "support/temp_folder.h"
#include "ui/theme_state.h"
#include "ui/widgets/qt_ui_thread.h"
#include "ui/widgets/theme_application.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QImage>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bh::test {

namespace {

std::string gBusAddress;

class PrivateBus {
public:
    PrivateBus() {
        std::string config = fFolder / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
            << fFolder.Path()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        int out[2];
        if (::pipe(out) != 0)
            return;
        std::string configArg = "--config-file=" + config;
        fPid = ::fork();
        if (fPid == 0) {
            // The bus goes with the test program, also when that one crashes.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(out[1], 1);
            int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, 2);
            ::close(out[0]);
            ::execlp("dbus-daemon", "dbus-daemon", configArg.c_str(), "--nofork", "--print-address=1",
                     nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        if (fPid < 0) {
            ::close(out[0]);
            return;
        }
        std::string address;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            address += c;
        ::close(out[0]);
        gBusAddress = address;
    }
    ~PrivateBus() {
        if (fPid > 0) {
            ::kill(fPid, SIGTERM);
            ::waitpid(fPid, nullptr, 0);
        }
    }

private:
    TempFolder fFolder;
    pid_t fPid = -1;
};

class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        fBus = std::make_unique<PrivateBus>();
        // Without a bus of our own the desktop stays out of reach.
        ::setenv("DBUS_SESSION_BUS_ADDRESS",
                 gBusAddress.empty() ? "unix:path=/nonexistent" : gBusAddress.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        fApplication = std::make_unique<QApplication>(fArgc, fArgv);
        fUiThread = std::make_unique<TUiThreadInstallation>(TQtUiThread::Create());
        // The tests' UI thread is held to the program's rule: no call that can block.
        fUiThreadMark = std::make_unique<TNonBlockingThreadMark>();
        InitializeTheme();
        SettleBus();
    }
    void TearDown() override {
        fUiThreadMark.reset();
        fUiThread.reset();
        // No call of the theme's is left waiting for an answer when the
        // application goes. The connection itself stays: Qt closes it on its
        // own thread, and closing it from here raced with the application's
        // end there.
        SettleBus();
        fApplication.reset();
        fBus.reset();
    }

private:
    // The theme's watcher asks the bus without waiting (who owns the portal's
    // name, its match rule): one call that waits comes back after their answers,
    // which are then handed to the objects that wait for them.
    static void SettleBus() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface())
            return;
        bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    int fArgc = 1;
    char fName[16] = "ui_tests";
    char* fArgv[2] = {fName, nullptr};
    std::unique_ptr<PrivateBus> fBus;
    std::unique_ptr<QApplication> fApplication;
    std::unique_ptr<TUiThreadInstallation> fUiThread;
    std::unique_ptr<TNonBlockingThreadMark> fUiThreadMark;
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

} // namespace

namespace {

ModelChecks* gModelChecks = nullptr;

} // namespace

ModelChecks::ModelChecks(QAbstractItemModel* model)
    : fPrevious(qInstallMessageHandler(&ModelChecks::Handler)),
      fTester((gModelChecks = this, model), QAbstractItemModelTester::FailureReportingMode::Warning) {}

ModelChecks::~ModelChecks() {
    qInstallMessageHandler(fPrevious);
    gModelChecks = nullptr;
}

void ModelChecks::Handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (gModelChecks && context.category && std::string(context.category) == "qt.modeltest") {
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            gModelChecks->fFailures.push_back(message.toStdString());
        return;
    }
    if (gModelChecks && gModelChecks->fPrevious)
        gModelChecks->fPrevious(type, context, message);
}

const std::string& PrivateBusAddress() {
    return gBusAddress;
}

void CheckScreenshot(QWidget& widget, TThemeMode mode, const std::string& name) {
    QCoreApplication::processEvents();
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull()) << name;
    const QColor background = image.pixelColor(3, image.height() - 3);
    if (mode == TThemeMode::tmDark)
        EXPECT_LT(background.lightness(), 110) << name;
    else
        EXPECT_GT(background.lightness(), 150) << name;
    SaveScreenshot(image, mode, name);
}

void SaveScreenshot(const QImage& image, TThemeMode mode, const std::string& name) {
    if (const char* dir = std::getenv("BH_SCREENSHOT_DIR"))
        image.save(QString::fromUtf8(dir) + "/" + QString::fromStdString(name) +
                   (mode == TThemeMode::tmDark ? "-dark.png" : "-light.png"));
}

void SetTestThemeMode(TThemeMode mode) {
    int64_t value = mode == TThemeMode::tmLight ? 1 : 0;
    ProcessThemeState().SetSources({nullptr, [value] { return std::optional<int64_t>(value); }});
    RefreshThemeMode();
}

} // namespace bh::test
