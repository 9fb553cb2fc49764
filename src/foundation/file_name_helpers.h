#pragma once
// File names and the program's folders: safe file names, the output file-name patterns of the
// export dialogs (%session, %host, %u, %db, %date, %d, %m, %y, %h, %i, %s) and path checks.
#include <QDateTime>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// The path of a standard folder of the desktop; empty when the system cannot tell.
QString GetSpecialFolderPath(QStandardPaths::StandardLocation Folder);
// The user's application data folder + "Brindlex/".
QString GetUserDataDirectory();
// The user's documents folder + "Brindlex/".
QString GetUserDocumentsDirectory();
// asCustomSnippetsDirectory with a trailing "/"; empty while no settings exist.
QString GetSnippetsDirectory();
// The system's temporary folder with a trailing "/".
QString TempFolderPath();

// Text with each of  " * / : < > ? \ |  and every control character replaced by "_". Never
// returns "", "." or "..", so that a value put into a path cannot leave its folder.
QString MakeSafeFileName(const QString& Text);

// The file name of Path without folder and (last) extension.
QString FileNameWithoutExt(const QString& Path);

// What a file-name pattern can say about the database object being written.
struct TFileNamePatternObject {
    QString SessionName; // the session name of the object's connection
    QString Hostname;    // its host name
    QString Username;    // its user name
    QString Database;    // the object's database
};

// Replaces in Pattern every "%" + key by the key's value made safe with MakeSafeFileName: the keys
// session, host, u and db only when Obj is given, then date ("yyyy-mm-dd hh:nn:ss"), d, m, y, h, i
// and s of Now. At each "%" the first key in that order that follows it is taken (so without Obj,
// "%session" reads as the seconds followed by "ession").
QString ExpandFileNamePattern(const QString& Pattern, const TFileNamePatternObject* Obj,
    const QDateTime& Now = QDateTime::currentDateTime());

// The keys and their translated captions as "key=caption" items, in the order above.
QStringList FileNamePatternKeys();

// True when every part of Path after the first (split at "\" and "/") holds only characters
// allowed in file names: no control characters and none of  " * : < > ? |.
bool PathPartsAreValid(const QString& Path);
