/*
 * Two information messages shown through vcl::MessageDlg with only an OK button, telling the user
 * that network shares are mounted and unmounted with the system's tools; nothing is connected or
 * disconnected here.
 */
#include "platform/shell/network_dialogs.h"

#include "platform/vcl/application.h"

namespace hostshell {

const char* const kConnectNetworkDriveText =
    "Network drives are not mapped by this program here. Mount the share with the system's own "
    "tools; it then appears in the drive list (Refresh Drive List).";
const char* const kDisconnectNetworkDriveText =
    "Network drives are not disconnected by this program here. Unmount the share with the "
    "system's own tools; it then leaves the drive list (Refresh Drive List).";

// The message box's answer is not kept; OK is the only choice.
void ConnectNetworkDriveDialog() { vcl::MessageDlg(kConnectNetworkDriveText, vcl::mtInformation, vcl::mbOK); }

void DisconnectNetworkDriveDialog() { vcl::MessageDlg(kDisconnectNetworkDriveText, vcl::mtInformation, vcl::mbOK); }

}  // namespace hostshell
