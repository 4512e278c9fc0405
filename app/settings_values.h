// The saved values by name, as both stores (INI file, registry) keep them.
#pragma once

#include <QSettings>

#include "app/settings.h"

namespace quillet::app {

inline constexpr const char* kComPort = "Com port";
inline constexpr const char* kRemotePorts = "Remote ports";
inline constexpr const char* kBaudrate = "Baudrate";
inline constexpr const char* kFamily = "EE family";
inline constexpr const char* kModel = "EE model";
inline constexpr const char* kDebug = "Debug mode";
inline constexpr const char* kTop = "Top";
inline constexpr const char* kLeft = "Left";
inline constexpr const char* kMinimized = "Minimized";

// The values in s's current group; one of another kind than its own reads as missing.
SavedChoices readChoices(const QSettings& s);
// Writes the values that are present into s's current group.
void writeChoices(QSettings& s, const SavedChoices& values);

}  // namespace quillet::app
