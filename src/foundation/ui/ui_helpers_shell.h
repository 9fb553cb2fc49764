#pragma once
// Opening files, folders, web addresses and programs, and the online help pages. Every launch
// writes one debug line to the main window's SQL log first; a launch that fails writes an error
// line and returns false.
#include <QString>
#include <QStringList>

class QObject;

// Opens Command: a web address ("https://...", "mailto:..."), a folder or a document goes to the
// desktop's default handler; an executable file, or a program found on the search path, is started
// on its own with Params as its argument list (never through a shell) in WorkingFolder. A relative
// Command is taken relative to WorkingFolder when one is given.
// The log line shows LoggedParams in place of the arguments when given: callers whose arguments
// carry a password pass them with the password replaced by "********".
bool OpenWithShell(const QString& Command, const QString& WorkingFolder = QString(),
    const QStringList& Params = QStringList(), const QString& LoggedParams = QString());

// The help place of a component: for an action the name of the component that invoked it (the
// object in its dynamic property "ActionComponent", else the action itself), for a widget its
// name, for anything else (and nameless widgets) "unhandled-" followed by its class name.
QString HelpPlace(const QObject* Component);

// Opens the online help page of Component's place, at Anchor when given.
bool OpenOnlineHelp(const QObject* Component, const QString& Anchor = QString());
