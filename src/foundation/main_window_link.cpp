/*
 * Keeps the callback table in a function-local static, built on first use, and calls a callback
 * only if it is set.
 */
#include "foundation/main_window_link.h"

TMainWindowLink& MainWindowLink()
{
    static TMainWindowLink link;
    return link;
}

void MainLogSQL(const QString& Msg, TDBLogCategory Category)
{
    if (MainWindowLink().LogSQL)
        MainWindowLink().LogSQL(Msg, Category);
}

QString MainActiveSessionName()
{
    return MainWindowLink().ActiveSessionName ? MainWindowLink().ActiveSessionName() : QString();
}
