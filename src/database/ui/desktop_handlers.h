#pragma once
// The desktop services of the database layer: InstallDesktopHandlers hands the connections the
// shell launcher (OpenWebAddressHandler: web addresses go to the user's browser through
// OpenWithShell, which also writes its launch line to the SQL log) and the message dialog
// (MessageHandler). Call once on the main thread after the application object exists.
void InstallDesktopHandlers();
