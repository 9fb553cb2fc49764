#pragma once
// The login dialogs in the database layer's connect: InstallLoginDialogs hands them to the
// connections (the login prompt of every server kind, the expired-password dialog of MySQL), and
// mysql_authentication_dialog_ask answers the questions of the MySQL client library's dialog
// authentication plug-in.
//
// The plug-in looks the function up by name in the running program, so it must stay in the
// dynamic symbol table of the executable: link every program that uses this library with
// ENABLE_EXPORTS (-rdynamic). The function sits in the same object file as InstallLoginDialogs,
// so a program that installs the dialogs always carries it.
#include <QString>

class QWidget;
struct st_mysql;

// Installs the login dialog (LoginPromptHandler, every server kind) and the expired-password
// dialog (PasswordChangeHandler, MySQL) as the connections' handlers.
// Call once on the main thread after the application object exists.
void InstallLoginDialogs();

// Shows TfrmPasswordChange with the server's message as heading, centred on Parent (the main
// window). True and the new password in NewPassword after OK; false after Cancel. Main thread.
bool AskNewPassword(const QString& ServerMessage, QString& NewPassword, QWidget* Parent = nullptr);

// The answer to one question of the authentication plug-in: type 1 a plain question, type 2 a
// password. Shows TfrmLogin with only the matching field; main thread only. Other types are
// named in the SQL log at lcError and get an empty answer.
QString AskAuthenticationQuestion(int Type, const QString& Prompt);

extern "C" {
// Called by the dialog authentication plug-in with the connection, the question type, the
// prompt, and a buffer with its size. Asks the user on the main thread (from another thread it
// waits until the main thread has run the dialog), writes the answer as UTF-8 into the buffer,
// cut at a character boundary to at most BufLen - 1 bytes and ended with a zero byte, and
// returns the buffer. Never raises and never keeps the answer anywhere else.
__attribute__((visibility("default"))) char* mysql_authentication_dialog_ask(
    struct st_mysql* Mysql, int Type, const char* Prompt, char* Buf, int BufLen);
}
