#pragma once
// The desktop's colour-scheme preference through the XDG desktop portal
// (org.freedesktop.portal.Settings, org.freedesktop.appearance color-scheme).

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>

namespace bh {

// The preference (0 none, 1 dark, 2 light), or none when the portal cannot be
// reached or has no such setting. Waits at most timeoutMs for the answer.
std::optional<uint32_t> ReadPortalColorScheme(const QDBusConnection& bus, int timeoutMs = 500);

// Calls OnChanged whenever the portal reports a new colour-scheme preference.
class TDesktopColorSchemeWatcher : public QObject {
    Q_OBJECT
public:
    TDesktopColorSchemeWatcher(const QDBusConnection& bus, std::function<void()> onChanged,
                               QObject* parent = nullptr);
    // False when the bus is not connected or the subscription failed.
    bool IsWatching() const { return fWatching; }

private slots:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    std::function<void()> fOnChanged;
    bool fWatching = false;
};

} // namespace bh
