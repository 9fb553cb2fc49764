#pragma once
// Small checks over the log lines that tests collect.
#include <QString>
#include <QStringList>

// True when any of Lines contains Text.
inline bool AnyLineContains(const QStringList& Lines, const QString& Text)
{
    for (const QString& line : Lines) {
        if (line.contains(Text))
            return true;
    }
    return false;
}
