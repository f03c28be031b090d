// The File menu's settings commands (Load Settings, Save Settings As, Load and Save Default
// Settings) are main-window members; this header names what their dialogs offer.
#pragma once

inline constexpr const char* kSettingsFileFilter =
    "Configuration files (*.CFG)|*.CFG|Text files (*.TXT)|*.TXT|All files (*.*)|*.*";
