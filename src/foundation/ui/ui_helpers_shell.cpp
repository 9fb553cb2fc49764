/*
 * Works out what a command is, hands it to the desktop or starts it as a process, and logs the
 * outcome. OpenWithShell writes the log lines around Launch, which makes the choice.
 * OpenOnlineHelp takes the same path with an address built from HelpPlace.
 */
#include "foundation/ui/ui_helpers_shell.h"

#include "foundation/main_window_link.h"
#include "foundation/shell_helpers.h"
#include "foundation/translation.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

namespace {

// "mailto:" is listed apart because no slashes follow its colon. A path such as "c:/temp" has no
// "://" and is treated as a file.
bool IsAddress(const QString& Command)
{
    static const QRegularExpression Scheme(QStringLiteral("^([a-z][a-z0-9+.-]*://|mailto:)"),
        QRegularExpression::CaseInsensitiveOption);
    return Scheme.match(Command).hasMatch();
}

bool Launch(const QString& Command, const QString& WorkingFolder, const QStringList& Params)
{
    if (Command.isEmpty())
        return false;
    if (IsAddress(Command))
        return QDesktopServices::openUrl(QUrl(Command, QUrl::TolerantMode));

    // Only the lookup uses the combined path; the search for a program further down takes Command
    // as given.
    const QString Path = QDir::isRelativePath(Command) && !WorkingFolder.isEmpty()
        ? QDir(WorkingFolder).filePath(Command)
        : Command;
    const QFileInfo Info(Path);
    if (Info.isDir())
        return QDesktopServices::openUrl(QUrl::fromLocalFile(Info.absoluteFilePath()));
    // Must come before the plain file case, or a program would be opened like a document. Params
    // matter only for started programs.
    if (Info.isFile() && Info.isExecutable())
        return QProcess::startDetached(Info.absoluteFilePath(), Params, WorkingFolder);
    if (Info.isFile())
        return QDesktopServices::openUrl(QUrl::fromLocalFile(Info.absoluteFilePath()));
    // A command with a slash is a path and is not searched for. A file of that name found above
    // wins over a program on the search path.
    if (!Command.contains(QLatin1Char('/'))) {
        const QString Program = QStandardPaths::findExecutable(Command);
        if (!Program.isEmpty())
            return QProcess::startDetached(Program, Params, WorkingFolder);
    }
    return false;
}

} // namespace

bool OpenWithShell(const QString& Command, const QString& WorkingFolder, const QStringList& Params,
    const QString& LoggedParams)
{
    const QString Logged = LoggedParams.isEmpty() ? JoinShellArguments(Params) : LoggedParams;
    MainLogSQL(ShellCommandLogLine(Command, WorkingFolder, Logged), lcDebug);
    const bool Ok = Launch(Command, WorkingFolder, Params);
    if (!Ok)
        MainLogSQL(TranslateFormat("Could not open \"%s\".", Command), lcError);
    return Ok;
}

QString HelpPlace(const QObject* Component)
{
    if (!Component)
        return QStringLiteral("unhandled-");
    if (const auto* Action = qobject_cast<const QAction*>(Component)) {
        // An invoker without a name does not fall back to the action's own name; a plain QAction
        // then gives "unhandled-QAction".
        const QObject* Invoker = Action->property("ActionComponent").value<QObject*>();
        const QString Name = Invoker ? Invoker->objectName() : Action->objectName();
        if (!Name.isEmpty())
            return Name;
    } else if (Component->isWidgetType() && !Component->objectName().isEmpty()) {
        return Component->objectName();
    }
    return QStringLiteral("unhandled-") + QLatin1String(Component->metaObject()->className());
}

bool OpenOnlineHelp(const QObject* Component, const QString& Anchor)
{
    return OpenWithShell(OnlineHelpAddress(HelpPlace(Component), Anchor));
}
