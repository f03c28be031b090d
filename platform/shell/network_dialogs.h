// The system's dialogs that connect and disconnect a network drive. This host has no drive
// letters to map: shares are mounted with the system's own tools and then show up as drives.
// The stand-ins say so through the dialog answerer; their results, like the originals', are
// not meant to be examined.
#pragma once

namespace hostshell {

void ConnectNetworkDriveDialog();
void DisconnectNetworkDriveDialog();

// The texts the two stand-ins show.
extern const char* const kConnectNetworkDriveText;
extern const char* const kDisconnectNetworkDriveText;

}  // namespace hostshell
