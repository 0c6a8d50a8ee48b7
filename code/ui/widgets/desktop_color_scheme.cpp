/*
 * Reads the desktop's colour-scheme preference from the portal with a blocking D-Bus call, or
 * subscribes to the portal's change signal. A read goes through CallSettings, falls back from
 * ReadOne to Read, and unpacks the reply to a plain number. The watcher passes no value on: its
 * callback only learns that the preference changed, and has to read it again to know the new one.
 */
#include "ui/widgets/desktop_color_scheme.h"

#include "platform/blocking_check.h"

#include <QDBusMessage>

namespace bh {

namespace {

const char* const kPortalService = "org.freedesktop.portal.Desktop";
const char* const kPortalPath = "/org/freedesktop/portal/desktop";
const char* const kSettingsInterface = "org.freedesktop.portal.Settings";
const char* const kAppearanceNamespace = "org.freedesktop.appearance";
const char* const kColorSchemeKey = "color-scheme";

// The older Read wraps the value in a second variant; ReadOne does not.
std::optional<uint32_t> UnsignedFromVariant(QVariant value) {
    // A loop, so that a value wrapped once and one wrapped twice both end at the bare number.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    switch (value.metaType().id()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
        return value.toUInt();
    // Any other type, a string for instance, counts as no answer rather than as 0.
    default:
        return std::nullopt;
    }
}

QDBusMessage CallSettings(const QDBusConnection& bus, const char* method, int timeoutMs) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, method);
    call << QString(kAppearanceNamespace) << QString(kColorSchemeKey);
    CheckMayBlock("D-Bus call");
    return bus.call(call, QDBus::Block, timeoutMs);
}

} // namespace

std::optional<uint32_t> ReadPortalColorScheme(const QDBusConnection& bus, int timeoutMs) {
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage reply = CallSettings(bus, "ReadOne", timeoutMs);
    // Portals before version 2 only know Read.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == "org.freedesktop.DBus.Error.UnknownMethod")
        reply = CallSettings(bus, "Read", timeoutMs);
    // A timeout or an absent portal comes back as an error message too, and ends here as no
    // preference.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return UnsignedFromVariant(reply.arguments().first());
}

TDesktopColorSchemeWatcher::TDesktopColorSchemeWatcher(const QDBusConnection& bus,
                                                       std::function<void()> onChanged, QObject* parent)
    : QObject(parent), fOnChanged(std::move(onChanged)) {
    // The slot's argument type must be known before the subscription can match it.
    qRegisterMetaType<QDBusVariant>();
    // Subscribing is not a const operation, so it goes through a copy, which refers to the same
    // underlying connection.
    QDBusConnection connection(bus);
    fWatching = connection.isConnected() &&
                connection.connect(kPortalService, kPortalPath, kSettingsInterface, "SettingChanged", this,
                                   SLOT(SettingChanged(QString, QString, QDBusVariant)));
}

void TDesktopColorSchemeWatcher::SettingChanged(const QString& nameSpace, const QString& key,
                                                const QDBusVariant&) {
    // The signal comes for other portal settings as well; those are dropped here.
    if (nameSpace == kAppearanceNamespace && key == kColorSchemeKey && fOnChanged)
        fOnChanged();
}

} // namespace bh
