/*
 * Registers handlers that open web addresses through the shell and show messages in a dialog, each
 * running its work through Synchronize.
 */
#include "database/ui/desktop_handlers.h"

#include "database/db_connection.h"
#include "foundation/ui/message_dialog.h"
#include "foundation/ui/ui_helpers_shell.h"
#include "platform/main_thread_queue.h"

void InstallDesktopHandlers()
{
    OpenWebAddressHandler() = [](const QString& Address) {
        bool opened = false;
        // The result comes back by reference, so the call must finish before the return.
        Synchronize([&] { opened = OpenWithShell(Address); });
        return opened;
    };
    MessageHandler() = [](const QString& Msg, TMsgDlgType Kind) {
        Synchronize([&] { MessageDialog(Msg, Kind, TMsgDlgButtons {mbOK}); });
    };
}
