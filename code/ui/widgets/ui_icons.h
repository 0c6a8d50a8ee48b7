#pragma once
// The Breeze icons of the shared windows, built into the program's
// resources, in the variant of the current theme.

#include <QIcon>
#include <QString>

namespace bh {

// A null icon when there is none of that name.
QIcon LoadUiIcon(const QString& iconName);

// A 16-pixel icon of a folder, drive or file type in the current theme's
// variant; a null icon when there is none of that name.
QIcon LoadSmallIcon(const QString& iconName);
bool HasSmallIcon(const QString& iconName);

} // namespace bh
