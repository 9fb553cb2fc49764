#pragma once
// The main window is one global object that lower layers call back into: its SQL log, the name
// of the active session (prefix of dialog captions) and the like. It installs these callbacks when
// it starts; until then each one does nothing or answers empty.
#include "foundation/log_category.h"

#include <QString>
#include <functional>

struct TMainWindowLink {
    // Writes one line to the main window's SQL log.
    std::function<void(const QString& Msg, TDBLogCategory Category)> LogSQL;
    // The session name of the active connection, empty when none is active.
    std::function<QString()> ActiveSessionName;
};

TMainWindowLink& MainWindowLink();

// Shorthands that tolerate missing callbacks.
void MainLogSQL(const QString& Msg, TDBLogCategory Category = lcInfo);
QString MainActiveSessionName();
