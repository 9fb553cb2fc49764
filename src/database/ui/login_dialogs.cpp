#include "database/ui/login_dialogs.h"

#include "database/db_connection.h"
#include "database/mysql_connection.h"
#include "database/ui/login_dialog.h"
#include "database/ui/password_change_dialog.h"
#include "foundation/main_window_link.h"
#include "foundation/translation.h"
#include "platform/main_thread_queue.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStringDecoder>
#include <cstring>

namespace {

// The windows-1252 characters of the bytes 0x80 to 0x9F (0 where the code page has none);
// the other bytes are the Latin-1 characters of the same number.
const char16_t Cp1252High[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
    0x0160, 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC,
    0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// The prompt comes from the server as 8-bit text: UTF-8 when it is valid UTF-8, else ANSI.
QString DecodePrompt(const char* Prompt)
{
    if (!Prompt)
        return QString();
    const QByteArray bytes(Prompt);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    text.clear();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const char16_t u = (b >= 0x80 && b <= 0x9F) ? Cp1252High[b - 0x80] : char16_t(b);
        text += QChar(u ? u : char16_t(b));
    }
    return text;
}

// Number of leading bytes of Utf8 that fit into Limit bytes without splitting a character.
qsizetype Utf8PrefixLength(const QByteArray& Utf8, qsizetype Limit)
{
    if (Utf8.size() <= Limit)
        return Utf8.size();
    qsizetype n = Limit;
    // Step back over continuation bytes to the start of the character that would be cut.
    while (n > 0 && (static_cast<unsigned char>(Utf8.at(n)) & 0xC0) == 0x80)
        --n;
    return n;
}

bool HaveWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void ShowLoginPrompt(TLoginPromptRequest& Request)
{
    TfrmLogin dialog;
    dialog.setWindowTitle(Request.Caption);
    dialog.SetPrompt(Request.Prompt);
    dialog.editUsername->setText(Request.Username);
    dialog.editPassword->setText(Request.Password);
    dialog.ShowModal();
    // Whatever closed the dialog, its entries are used.
    Request.Username = dialog.editUsername->text();
    Request.Password = dialog.editPassword->text();
}

} // namespace

bool AskNewPassword(const QString& ServerMessage, QString& NewPassword, QWidget* Parent)
{
    TfrmPasswordChange dialog(Parent ? Parent : QApplication::activeWindow());
    dialog.lblHeading->setText(ServerMessage);
    if (dialog.ShowModal() != mrOk)
        return false;
    NewPassword = dialog.editPassword->text();
    return true;
}

QString AskAuthenticationQuestion(int Type, const QString& Prompt)
{
    if (Type != 1 && Type != 2) {
        MainLogSQL(TranslateFormat("Unsupported type (%d) in %s.", Type, QStringLiteral("mysql_authentication_dialog_ask")), lcError);
        return QString();
    }
    TfrmLogin dialog;
    dialog.SetPrompt(Prompt);
    dialog.ArrangeForSingleAnswer(Type == 2);
    dialog.ShowModal();
    return Type == 2 ? dialog.editPassword->text() : dialog.editUsername->text();
}

void InstallLoginDialogs()
{
    LoginPromptHandler() = [](TLoginPromptRequest& Request) {
        Synchronize([&Request] { ShowLoginPrompt(Request); });
    };
    PasswordChangeHandler() = [](TPasswordChangeRequest& Request) {
        bool confirmed = false;
        Synchronize([&] { confirmed = AskNewPassword(Request.Heading, Request.NewPassword); });
        return confirmed;
    };
}

extern "C" char* mysql_authentication_dialog_ask(struct st_mysql* Mysql, int Type, const char* Prompt, char* Buf, int BufLen)
{
    (void)Mysql;
    if (!Buf || BufLen <= 0)
        return Buf;
    Buf[0] = '\0';
    // Nothing may escape into the client library.
    try {
        if (!HaveWidgets())
            return Buf;
        const QString prompt = DecodePrompt(Prompt);
        QString answer;
        Synchronize([&] { answer = AskAuthenticationQuestion(Type, prompt); });
        QByteArray bytes = answer.toUtf8();
        const qsizetype n = Utf8PrefixLength(bytes, BufLen - 1);
        std::memcpy(Buf, bytes.constData(), size_t(n));
        Buf[n] = '\0';
        // The answer may be a password: leave no copy behind.
        bytes.fill('\0');
        answer.fill(QChar(0));
    } catch (...) {
        Buf[0] = '\0';
    }
    return Buf;
}
