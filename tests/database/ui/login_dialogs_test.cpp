/*
 * Drives the login and expired-password dialogs as a user would and checks what comes back to the
 * code that opened them. Modal dialogs block their caller, so WhenDialogShows is called first to
 * arm a timer; it then acts on the dialog from inside the dialog's own event loop. The dialogs are
 * reached through the installed handlers, through the callback for the MySQL client library or
 * directly. The handlers and the log hook are shared by the whole program, so tests that set them
 * clear them again.
 */
#include "database/ui/login_dialogs.h"

#include "database/db_connection.h"
#include "database/mysql_connection.h"
#include "database/ui/login_dialog.h"
#include "database/ui/password_change_dialog.h"
#include "foundation/main_window_link.h"
#include "platform/main_thread_queue.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <thread>
#include <type_traits>

// The type of the callback as the client library's plug-in header declares it
// (mysql_authentication_dialog_ask_t in mysql/client_plugin.h).
using TDialogAskFunction = char* (*)(struct st_mysql* mysql, int type, const char* prompt, char* buf, int buf_len);
// The client library finds the callback by name and calls it through its own pointer type, so
// neither compiler nor linker would notice a different signature. This check makes such a
// difference a build error.
static_assert(std::is_same_v<decltype(&mysql_authentication_dialog_ask), TDialogAskFunction>);

namespace {

// Runs Action on the next modal dialog of type T that shows; closes any dialog and records a
// failure when none shows within a few seconds.
template <typename T>
void WhenDialogShows(std::function<void(T* Dialog)> Action)
{
    // On the heap, because this function returns before the dialog opens and the timer has to live
    // on; it deletes itself once it has done its work. Action usually refers to locals of the
    // test, which holds as long as the test opens the dialog in the same scope.
    auto* timer = new QTimer();
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, started, Action] {
        QWidget* modal = QApplication::activeModalWidget();
        // The cast gives null both when no dialog is open and when the open one has another type.
        // In either case the timer goes on looking until the time is up.
        if (auto* dialog = qobject_cast<T*>(modal)) {
            // Stopped before Action runs, so that an event loop started by Action cannot bring the
            // timer here a second time. Deletion is deferred because this code runs inside the
            // timer's own signal.
            timer->stop();
            timer->deleteLater();
            Action(dialog);
        } else if (started->elapsed() > 5000) {
            // Closing whatever is open lets the blocked call return, so the test fails instead of
            // hanging.
            timer->stop();
            timer->deleteLater();
            if (modal)
                modal->close();
            ADD_FAILURE() << "the expected dialog did not show";
        }
    });
    timer->start();
}

// Installs the handlers before a test and removes the login prompt and the log hook afterwards.
// The hook may hold references to locals of a finished test, so it must not stay behind.
class LoginDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { InstallLoginDialogs(); }
    void TearDown() override
    {
        LoginPromptHandler() = nullptr;
        MainWindowLink().LogSQL = nullptr;
    }
};

// --- The login prompt of a connect --------------------------------------------------------

TEST_F(LoginDialogsTest, LoginPromptFocusesTheMissingFieldAndReturnsTheEntries)
{
    struct TCase {
        QString Username;
        QString Password;
        // The password gets the focus only when the name is known and the password is not. With
        // both empty, or both filled, the focus is on the name.
        bool ExpectPasswordFocus;
        bool CloseByCaptionButton;
    };
    const TCase cases[] = {
        {"root", "", true, false},
        {"", "", false, false},
        {"root", "stored", false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Username.toStdString() + "/" + c.Password.toStdString());
        TLoginPromptRequest request {"Brindlex - Local", "Login to db.example:", c.Username, c.Password};
        QString focused;
        QString caption;
        QString prompt;
        bool masked = false;
        // The findings are copied into locals while the dialog is open, since the handler hands
        // back nothing but the request.
        WhenDialogShows<TfrmLogin>([&](TfrmLogin* Dialog) {
            focused = Dialog->focusWidget() ? Dialog->focusWidget()->objectName() : QString();
            caption = Dialog->windowTitle();
            prompt = Dialog->lblPrompt->text();
            masked = Dialog->editPassword->echoMode() == QLineEdit::Password;
            Dialog->editUsername->setText("alice");
            Dialog->editPassword->setText("s3cret");
            if (c.CloseByCaptionButton)
                Dialog->close();
            else
                Dialog->btnOK->click();
        });
        // Blocks until the dialog is closed, then leaves the entries in the same request that
        // brought the initial values.
        LoginPromptHandler()(request);
        EXPECT_EQ(focused, c.ExpectPasswordFocus ? "editPassword" : "editUsername");
        EXPECT_EQ(caption, "Brindlex - Local");
        EXPECT_EQ(prompt, "Login to db.example:");
        EXPECT_TRUE(masked);
        // Whatever closed the dialog, its entries are used.
        EXPECT_EQ(request.Username, "alice");
        EXPECT_EQ(request.Password, "s3cret");
    }
}

TEST_F(LoginDialogsTest, LongPromptPushesTheFieldsDownInsteadOfCoveringThem)
{
    TfrmLogin dialog;
    const int designHeight = dialog.height();
    // Two runs of 60 letters with one blank between them, so the prompt is too wide for one line
    // but has a place to wrap. The dialog is not shown in this test, so SetPrompt itself has to
    // move the fields.
    dialog.SetPrompt(QString("Login to %1:").arg(QString(60, QChar('x')) + " " + QString(60, QChar('y'))));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1; the 15 is the gap. A
    // label at y 10 with height 20 has bottom 29, so the next field may start at 45.
    EXPECT_GE(dialog.lblUsername->y(), dialog.lblPrompt->geometry().bottom() + 1 + 15);
    EXPECT_LE(dialog.editPassword->geometry().bottom(), dialog.pnlBackground->geometry().bottom());
    EXPECT_GT(dialog.height(), designHeight);
    EXPECT_LE(dialog.btnOK->geometry().bottom(), dialog.height());
}

// --- The authentication plug-in's callback -------------------------------------------------

TEST_F(LoginDialogsTest, CallbackIsExportedFromTheProgram)
{
    // Looks the function up at run time in the same way as the authentication plug-in. This works
    // only if the program puts the symbol into its dynamic symbol table, which linking alone does
    // not ensure. Comparing addresses rules out a function of the same name from a library.
    void* found = dlsym(RTLD_DEFAULT, "mysql_authentication_dialog_ask");
    EXPECT_EQ(found, reinterpret_cast<void*>(&mysql_authentication_dialog_ask));
}

TEST_F(LoginDialogsTest, PasswordQuestionShowsOnlyThePasswordFieldAndCutsTheAnswer)
{
    bool layoutOk = false;
    WhenDialogShows<TfrmLogin>([&](TfrmLogin* Dialog) {
        const QRect edit = Dialog->editPassword->geometry();
        // The name label is hidden here but still serves as a measure: the password field reaches
        // from that label's left edge to the right edge of the name field.
        layoutOk = !Dialog->lblUsername->isVisibleTo(Dialog) && !Dialog->lblPassword->isVisibleTo(Dialog)
            && !Dialog->editUsername->isVisibleTo(Dialog) && Dialog->editPassword->isVisibleTo(Dialog)
            && Dialog->editPassword->echoMode() == QLineEdit::Password
            && edit.y() == Dialog->lblPrompt->geometry().bottom() + 1 + 15 && edit.x() == Dialog->lblUsername->x()
            && edit.right() == Dialog->editUsername->geometry().right() && Dialog->focusWidget() == Dialog->editPassword;
        EXPECT_EQ(Dialog->lblPrompt->text(), QString::fromUtf8("Passwort für café:"));
        // "h" "é" (two bytes) "llo": a buffer of 6 bytes holds five bytes of text, and the
        // second byte of a character is never left without its first.
        Dialog->editPassword->setText(QString::fromUtf8("héllo"));
        Dialog->btnOK->click();
    });
    // Filled with a visible letter so that a missing terminator would show. The answer takes six
    // bytes and the terminator a seventh, so the last letter is cut off to make room.
    char buffer[6];
    std::memset(buffer, 'Z', sizeof buffer);
    char* result = mysql_authentication_dialog_ask(nullptr, 2, "Passwort f\xc3\xbcr caf\xc3\xa9:", buffer, int(sizeof buffer));
    EXPECT_TRUE(layoutOk);
    EXPECT_EQ(result, buffer);
    // A hex escape takes in as many hex digits as follow it, so changing the letter after one can
    // change the byte.
    EXPECT_STREQ(buffer, "h\xc3\xa9ll");
}

TEST_F(LoginDialogsTest, PlainQuestionFromAWorkerThreadRunsTheDialogOnTheMainThread)
{
    bool onMainThread = false;
    bool onlyUserField = false;
    WhenDialogShows<TfrmLogin>([&](TfrmLogin* Dialog) {
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        onlyUserField = Dialog->editUsername->isVisibleTo(Dialog) && !Dialog->editPassword->isVisibleTo(Dialog);
        // An 8-bit prompt that is no UTF-8 is read in the ANSI code page.
        EXPECT_EQ(Dialog->lblPrompt->text(), QString::fromUtf8("One-time code \u20ac:"));
        Dialog->editUsername->setText("123456");
        Dialog->btnOK->click();
    });
    char buffer[64] = {};
    std::atomic<bool> done {false};
    char* result = nullptr;
    // The callback blocks the worker until the dialog has been answered. The flag is set before
    // the main thread is woken; the other way round the wait could look, find nothing and sleep
    // on.
    std::thread worker([&] {
        // A byte 0x80 without a lead byte is not valid UTF-8. In code page 1252 it is the euro
        // sign, which the dialog is expected to show.
        result = mysql_authentication_dialog_ask(nullptr, 1, "One-time code \x80:", buffer, int(sizeof buffer));
        done = true;
        WakeMainThread();
    });
    // Keeps the main thread working so that it can run the dialog. Joining the worker at this
    // point would leave both threads waiting for each other. The plain pointer result is read only
    // after the join.
    MainThreadWait([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE(onMainThread);
    EXPECT_TRUE(onlyUserField);
    EXPECT_EQ(result, buffer);
    EXPECT_STREQ(buffer, "123456");
}

TEST_F(LoginDialogsTest, UnsupportedQuestionTypeIsLoggedAndAnsweredEmpty)
{
    QStringList lines;
    MainWindowLink().LogSQL = [&](const QString& Msg, TDBLogCategory Category) {
        if (Category == lcError)
            lines << Msg;
    };
    bool dialogShown = false;
    // A safety net: if a dialog did open, the call below would block, so this timer records and
    // closes it. It is a local object and stops when the test ends.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            modal->close();
        }
    });
    guard.start(5);
    char buffer[16];
    std::memset(buffer, 'Z', sizeof buffer);
    // The question is still answered, with the buffer and an empty string in it, so the caller
    // gets a terminated text instead of the old bytes.
    EXPECT_EQ(mysql_authentication_dialog_ask(nullptr, 7, "What?", buffer, int(sizeof buffer)), buffer);
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(lines, QStringList {"Unsupported type (7) in mysql_authentication_dialog_ask."});
    // No buffer to write to: nothing is shown and nothing written.
    EXPECT_EQ(mysql_authentication_dialog_ask(nullptr, 2, "Password:", nullptr, 0), nullptr);
    EXPECT_FALSE(dialogShown);
}

// --- The expired-password dialog -------------------------------------------------------------

class PasswordChangeTest : public ::testing::Test {
protected:
    // Shows the dialog without making it modal, so the test keeps control. It has to be shown
    // because isVisible() is false for any child of a hidden window, and the checks on the
    // strength bar would then mean nothing.
    void SetUp() override
    {
        Dialog = std::make_unique<TfrmPasswordChange>();
        Dialog->show();
    }
    // Index counts the entries of the popup from 0, one per password length; it must be in range
    // and belong to an entry with a submenu.
    QMenu* LengthMenu(int Index) { return Dialog->popupPassword->actions().at(Index)->menu(); }
    std::unique_ptr<TfrmPasswordChange> Dialog;
};

TEST_F(PasswordChangeTest, StartsEmptyWithOkAndCopyDisabled)
{
    EXPECT_EQ(Dialog->lblStatus->text(), "Please change your password");
    EXPECT_FALSE(Dialog->btnOK->isEnabled());
    EXPECT_FALSE(Dialog->btnCopyToClipboard->isEnabled());
    EXPECT_FALSE(Dialog->progressbarPasswordStrength->isVisible());
    EXPECT_EQ(Dialog->editRepeatPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Dialog->windowTitle(), "Change expired password");
}

TEST_F(PasswordChangeTest, TypingRatesStrengthAndOkWaitsForTheRepetition)
{
    // Real key events are needed here: they mark a field as modified, while setText() clears that
    // mark, and the dialog uses it to tell whether the repetition has been typed.
    QTest::keyClicks(Dialog->editPassword, "abc");
    EXPECT_EQ(Dialog->editPassword->echoMode(), QLineEdit::Password);
    // The expected values give two points per character, so three neighbouring letters make 6.
    EXPECT_EQ(Dialog->progressbarPasswordStrength->value(), 6);
    EXPECT_EQ(Dialog->StrengthState(), TfrmPasswordChange::pbsError);
    EXPECT_EQ(Dialog->lblStatus->text(), "Password strength:");
    EXPECT_FALSE(Dialog->btnOK->isEnabled());
    EXPECT_TRUE(Dialog->btnCopyToClipboard->isEnabled());

    // The first two letters of abc do not match it yet. The error takes the place of the strength
    // display, and both return with the third letter.
    QTest::keyClicks(Dialog->editRepeatPassword, "ab");
    EXPECT_EQ(Dialog->lblStatus->text(), "Error: Passwords do not match!");
    EXPECT_FALSE(Dialog->btnOK->isEnabled());
    EXPECT_FALSE(Dialog->progressbarPasswordStrength->isVisible());

    QTest::keyClicks(Dialog->editRepeatPassword, "c");
    EXPECT_EQ(Dialog->lblStatus->text(), "Password strength:");
    EXPECT_TRUE(Dialog->btnOK->isEnabled());

    // Editing the first field again forgets that the repetition was typed.
    QTest::keyClicks(Dialog->editPassword, "d");
    // The fields now hold abcd and abc. They differ, but no error is shown because the second no
    // longer counts as typed; OK still stays disabled, so the differing passwords cannot be
    // accepted.
    EXPECT_FALSE(Dialog->editRepeatPassword->isModified());
    EXPECT_EQ(Dialog->lblStatus->text(), "Password strength:");
    EXPECT_TRUE(Dialog->progressbarPasswordStrength->isVisible());
    EXPECT_FALSE(Dialog->btnOK->isEnabled());

    // Emptied, the field shows its hint in clear again.
    Dialog->editPassword->clear();
    EXPECT_EQ(Dialog->editPassword->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(Dialog->lblStatus->text(), "Please change your password");
}

TEST_F(PasswordChangeTest, StrengthBarStates)
{
    struct TCase {
        QString Password;
        int Position;
        TfrmPasswordChange::TStrengthState State;
    };
    // Far apart code points give a strength far beyond the bar.
    QList<uint> farApart;
    for (int i = 0; i < 64; ++i)
        farApart << 0x1u << 0x10FFFFu;
    // The length is passed because the list has no terminating zero. Half of the code points need
    // two QChars, so the string is longer than the list.
    const QString farApartPassword = QString::fromUcs4(reinterpret_cast<const char32_t*>(farApart.constData()), farApart.size());
    // The order of the rows matters, because one dialog goes through them all and keeps its state.
    // Up to 20 the state is error, up to 50 paused, and above that normal. The row with ten
    // letters is repeated to bring the state back to error, so that the last row, with strength
    // 120, shows that a full bar leaves it alone.
    const TCase cases[] = {
        {QString(10, 'a'), 20, TfrmPasswordChange::pbsError},
        {QString(9, 'a') + "d", 21, TfrmPasswordChange::pbsPaused},
        {QString(25, 'a'), 50, TfrmPasswordChange::pbsPaused},
        {QString(24, 'a') + "f", 51, TfrmPasswordChange::pbsNormal},
        {farApartPassword, 100, TfrmPasswordChange::pbsNormal},
        {QString(10, 'a'), 20, TfrmPasswordChange::pbsError},
        // Beyond the bar's end the bar is full and keeps the state it had.
        {QString(60, 'a'), 100, TfrmPasswordChange::pbsError},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Password.toStdString());
        Dialog->editPassword->setText(c.Password);
        EXPECT_EQ(Dialog->progressbarPasswordStrength->value(), c.Position);
        EXPECT_EQ(Dialog->StrengthState(), c.State);
    }
    EXPECT_EQ(TfrmPasswordChange::PasswordStrength("abc"), 6);
    // The function returns the uncapped value; the limit of 100 belongs to the bar.
    EXPECT_EQ(TfrmPasswordChange::PasswordStrength(QString(60, 'a')), 120);
    // Characters beyond the basic plane count as one code each.
    EXPECT_EQ(TfrmPasswordChange::PasswordStrength(QString::fromUtf8("\U0001F600\U0001F600")), 4);
}

TEST_F(PasswordChangeTest, SuggestionFillsBothFieldsAndCanBeCopied)
{
    // Ends the test here if the popup differs, since the index 3 used next would otherwise be out
    // of range or hit another length.
    ASSERT_EQ(Dialog->popupPassword->actions().size(), 5);
    QMenu* twelve = LengthMenu(3);
    EXPECT_EQ(twelve->title(), "12 characters");
    // Called directly in place of opening the submenu on screen; this call is what fills it.
    Dialog->menuPasswordClick(twelve);
    const QList<QAction*> items = twelve->actions();
    ASSERT_EQ(items.size(), 20);
    for (QAction* item : items)
        EXPECT_EQ(item->data().toString().length(), 12);
    // Opening it again reuses the items with fresh suggestions.
    Dialog->menuPasswordClick(twelve);
    EXPECT_EQ(twelve->actions().size(), 20);
    // Compares the action objects themselves, so items that were deleted and created again would
    // fail even if their number were right.
    EXPECT_EQ(twelve->actions().at(0), items.at(0));

    items.at(5)->trigger();
    // Read from the item now, because the second opening replaced the suggestion that was there
    // first.
    const QString picked = items.at(5)->data().toString();
    EXPECT_EQ(Dialog->editPassword->text(), picked);
    EXPECT_EQ(Dialog->editRepeatPassword->text(), picked);
    EXPECT_TRUE(Dialog->btnOK->isEnabled());
    EXPECT_TRUE(Dialog->btnCopyToClipboard->isEnabled());
    EXPECT_EQ(Dialog->lblStatus->text(), "Password strength:");

    Dialog->btnCopyToClipboard->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), picked);
}

TEST(AskNewPasswordTest, OkReturnsTheNewPasswordAndCancelNothing)
{
    QString heading;
    // A disabled button ignores click(). The dialog would then stay open, so this also shows that
    // OK is enabled once both fields match, even when they were filled by code.
    WhenDialogShows<TfrmPasswordChange>([&](TfrmPasswordChange* Dialog) {
        heading = Dialog->lblHeading->text();
        Dialog->editPassword->setText("N3w-pass");
        Dialog->editRepeatPassword->setText("N3w-pass");
        Dialog->btnOK->click();
    });
    // Through the handler the MySQL connect calls.
    InstallLoginDialogs();
    TPasswordChangeRequest request {"Your password has expired.", QString()};
    EXPECT_TRUE(PasswordChangeHandler()(request));
    EXPECT_EQ(heading, "Your password has expired.");
    EXPECT_EQ(request.NewPassword, "N3w-pass");
    // This test has no fixture to clean up after it, and installing set both handlers.
    PasswordChangeHandler() = nullptr;
    LoginPromptHandler() = nullptr;

    // Armed only after the first dialog is finished; two waiting timers for the same type would
    // compete for one dialog.
    WhenDialogShows<TfrmPasswordChange>([&](TfrmPasswordChange* Dialog) {
        Dialog->editPassword->setText("other");
        Dialog->btnCancel->click();
    });
    QString password;
    // Cancel is reported by the return value, and the text entered before it does not reach the
    // caller's string.
    EXPECT_FALSE(AskNewPassword("Your password has expired.", password));
    EXPECT_TRUE(password.isEmpty());
}

} // namespace
