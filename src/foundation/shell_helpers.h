#pragma once
// What the program asks of the operating system without any window: the online help address,
// the log line of a launch, whether a local TCP port is free, facts about the program's own file,
// and the answers to questions that only a Windows build would ask (S mode, store package, Wine),
// which are constant here. Opening files, folders, addresses and programs: foundation/ui/ui_helpers_shell.h.
#include <QDateTime>
#include <QString>
#include <QStringList>

// The project's web site; every web endpoint of the program (online help, ...) lies below it.
extern const QString AppWebBaseUrl;

// The online help page of a place (a dialog's or control's name) with an optional anchor:
// AppWebBaseUrl + "help.php?place=" + the percent-encoded place [+ "#" + Anchor].
QString OnlineHelpAddress(const QString& Place, const QString& Anchor);

// The debug line written before every launch:
//   Executing shell command: "<Command>" [path: "<WorkingFolder>"] [params: "<LoggedParams>"]
QString ShellCommandLogLine(const QString& Command, const QString& WorkingFolder, const QString& LoggedParams);

// Arguments joined by blanks for display; an argument that is empty or holds a blank, a quote or
// a backslash is enclosed in double quotes with inner quotes and backslashes escaped.
QString JoinShellArguments(const QStringList& Arguments);

// True when nothing accepts TCP connections on 127.0.0.1:Port and the port can be bound there
// (the SSH tunnel looks for a free local port with it); also true when no socket can be made at
// all. False for ports outside 1 to 65535.
bool LocalPortIsUnused(int Port);

// Windows S mode, store packages and Wine do not exist on this platform.
constexpr bool IsWindowsSMode()
{
    return false;
}
inline QString GetPackageIdentity()
{
    return QString();
}
inline bool IsRunningPackaged()
{
    return !GetPackageIdentity().isEmpty();
}
constexpr bool IsRunningUnderWine()
{
    return false;
}

// The build time of an executable: the modification time of the file (set when it is linked,
// kept by installation), in UTC; an invalid date-time when the file cannot be read.
QDateTime GetExecutableBuildTime(const QString& FileName);

// 32 or 64: the bitness the program was built for.
constexpr int ProgramBitness()
{
    return int(sizeof(void*)) * 8;
}

// The string of a null-terminated UTF-16 text; empty for a null pointer.
QString StringFromWidePtr(const void* Pointer);
