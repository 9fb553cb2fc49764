/*
 * Drives message dialogs in two ways. Many tests build a TMessageDialogForm without showing it and
 * read its caption, buttons and links. Others call MessageDialog or ShowErrorBox, which block
 * until answered, so the answer has to be queued with WhenDialogShows beforehand and runs inside
 * the dialog's own event loop. The handlers and settings that the dialogs look up are global;
 * small scope objects or the fixture install them and take them out again.
 */
#include "foundation/ui/message_dialog.h"

#include "foundation/main_window_link.h"
#include "platform/exception.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Answers the next message dialog that shows modally with Action; gives up after a few seconds
// (the dialog would then wait forever, so it is closed and the failure recorded).
void WhenDialogShows(std::function<void(TMessageDialogForm* Dialog)> Action)
{
    // The timer has to outlive this function, since the dialog opens only after the function has
    // returned. It deletes itself in both outcomes.
    auto* timer = new QTimer();
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, started, Action] {
        if (auto* dialog = qobject_cast<TMessageDialogForm*>(QApplication::activeModalWidget())) {
            // Stopped before Action runs, so that no second tick can answer again while Action is
            // at work. deleteLater is needed because the timer is still emitting its signal.
            timer->stop();
            timer->deleteLater();
            Action(dialog);
        } else if (started->elapsed() > 5000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no message dialog showed";
        }
    });
    timer->start();
}

// Fails and closes the dialog when one shows while none should.
class TNoDialogGuard {
public:
    TNoDialogGuard()
    {
        // Runs even while a modal dialog blocks the test, because that dialog's event loop serves
        // this timer too. Closing the dialog lets the blocked call return.
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                Shown = true;
                modal->close();
            }
        });
        FTimer.start(5);
    }
    bool Shown = false;

private:
    QTimer FTimer;
};

// Gives the global link an active session name for one scope. The destructor empties the handler
// and does not bring back an earlier one, so these objects must not be nested.
struct TSessionName {
    explicit TSessionName(const QString& Name) { MainWindowLink().ActiveSessionName = [Name] { return Name; }; }
    ~TSessionName() { MainWindowLink().ActiveSessionName = nullptr; }
};

// Collects the addresses that dialogs pass on to be opened. The handler holds a pointer to this
// object, so the destructor clears it before Opened is destroyed.
struct TLinkRecorder {
    TLinkRecorder() { MessageDialogLinkHandler() = [this](const QString& a) { Opened.append(a); }; }
    ~TLinkRecorder() { MessageDialogLinkHandler() = nullptr; }
    QStringList Opened;
};

QStringList ButtonTexts(const TMessageDialogForm& Dialog)
{
    QStringList texts;
    for (QPushButton* b : Dialog.Buttons())
        texts.append(b->text());
    return texts;
}

TEST(MessageDialog, CaptionByKindWithSessionPrefix)
{
    struct Case {
        TMsgDlgType kind;
        const char* caption;
    };
    // Both question kinds share one caption, and 17, which matches none of the kinds listed here,
    // gives an empty one.
    const Case cases[] = {{mtWarning, "Warning"}, {mtError, "Error"}, {mtInformation, "Information"},
        {mtConfirmation, "Confirm"}, {mtCautionQuestion, "Confirm"}, {TMsgDlgType(17), ""}};
    for (const Case& c : cases) {
        TMessageDialogForm plain("", "text", c.kind, asUnused, mbOK);
        EXPECT_EQ(plain.windowTitle(), QString(c.caption)) << c.kind;
    }
    TSessionName session("db1");
    TMessageDialogForm error("", "text", mtError, asUnused, mbOK);
    EXPECT_EQ(error.windowTitle(), QString("db1: Error"));
}

TEST(MessageDialog, TitleBecomesMainInstructionUnlessItIsTheCaption)
{
    // The title equals the caption that mtError yields, so showing it again would add nothing.
    TMessageDialogForm same("Error", "text", mtError, asUnused, mbOK);
    EXPECT_EQ(same.MainInstruction(), QString());
    TMessageDialogForm empty("", "text", mtError, asUnused, mbOK);
    EXPECT_EQ(empty.MainInstruction(), QString());
    TMessageDialogForm other("Could not <connect>", "text", mtError, asUnused, mbOK);
    EXPECT_EQ(other.MainInstruction(), QString("Could not <connect>"));
    EXPECT_EQ(other.findChild<QLabel*>("InstructionLabel")->textFormat(), Qt::PlainText);
}

TEST(MessageDialog, ButtonsInFixedOrderWithAccessKeysAndResults)
{
    // Given in reverse of the expected order, so the order must come from the dialog. mbHelp is in
    // the set but gets no button.
    const TMsgDlgButtons all {mbClose, mbHelp, mbYesToAll, mbNoToAll, mbAll, mbIgnore, mbRetry, mbAbort, mbCancel,
        mbOK, mbNo, mbYes};
    TMessageDialogForm dialog("", "text", mtInformation, asUnused, all);
    // Each caption takes its first letter still free: All finds a used by Abort and takes l, No to
    // all finds n and o used and takes t, and Close is left with s because c, l and o are gone.
    EXPECT_EQ(ButtonTexts(dialog), QStringList({"&Yes", "&No", "&OK", "&Cancel", "&Abort", "&Retry", "&Ignore", "A&ll",
                                       "No &to all", "Y&es to all", "Clo&se"}));
    const std::vector<std::pair<TMsgDlgBtn, int>> results = {{mbYes, 6}, {mbNo, 7}, {mbOK, 1}, {mbCancel, 2},
        {mbAbort, 3}, {mbRetry, 4}, {mbIgnore, 5}, {mbAll, 12}, {mbNoToAll, 13}, {mbYesToAll, 14}, {mbClose, 8}};
    for (const auto& [button, result] : results) {
        // Clears the result of the previous click, so that a button without effect can't pass on
        // an old value.
        dialog.setResult(-1);
        dialog.Button(button)->click();
        EXPECT_EQ(dialog.result(), result) << button;
    }
    EXPECT_EQ(dialog.Button(mbHelp), nullptr);
}

TEST(MessageDialog, AccessKeysSkipTakenLetters)
{
    struct Case {
        TMsgDlgButtons buttons;
        QStringList texts;
    };
    const Case cases[] = {
        {{mbNo, mbNoToAll}, {"&No", "N&o to all"}},
        {{mbYes, mbYesToAll}, {"&Yes", "Y&es to all"}},
        {{mbYes, mbNo, mbCancel}, {"&Yes", "&No", "&Cancel"}},
    };
    for (const Case& c : cases) {
        TMessageDialogForm dialog("", "text", mtConfirmation, asUnused, c.buttons);
        EXPECT_EQ(ButtonTexts(dialog), c.texts);
    }
    // No letter left, or none at all: no access key; a literal ampersand stays literal.
    EXPECT_EQ(CaptionsWithAccessKeys({"ab", "ab", "ab", "12", "R&D"}),
        std::vector<QString>({"&ab", "a&b", "ab", "12", "&R&&D"}));
}

TEST(MessageDialog, CautionQuestionDefaultsToCancel)
{
    // With the same two buttons only the kind decides the default, so Enter on a caution question
    // does not confirm it.
    TMessageDialogForm caution("", "Drop?", mtCautionQuestion, asUnused, {mbYes, mbCancel});
    EXPECT_TRUE(caution.Button(mbCancel)->isDefault());
    EXPECT_FALSE(caution.Button(mbYes)->isDefault());
    TMessageDialogForm confirm("", "Save?", mtConfirmation, asUnused, {mbYes, mbCancel});
    EXPECT_TRUE(confirm.Button(mbYes)->isDefault());
    EXPECT_FALSE(confirm.Button(mbCancel)->isDefault());
}

TEST(MessageDialog, MessageIsEscapedAndAddressesBecomeLinks)
{
    struct Case {
        const char* msg;
        const char* markup;
    };
    // CR LF must give one line break and not two. The quote in the upper-case address is escaped,
    // which keeps it from ending the href attribute early, and the script tag stays plain text
    // inside the link.
    const Case cases[] = {
        {"a <b>x</b> & y", "a &lt;b&gt;x&lt;/b&gt; &amp; y"},
        {"line1\r\nline2\nline3", "line1<br>line2<br>line3"},
        {"see https://example.com/a?b=1&c=2 now",
            "see <a href=\"https://example.com/a?b=1&amp;c=2\">https://example.com/a?b=1&amp;c=2</a> now"},
        {"HTTP://X.org/\"><script>", "<a href=\"HTTP://X.org/&quot;&gt;&lt;script&gt;\">HTTP://X.org/&quot;&gt;&lt;script&gt;</a>"},
        {"javascript:alert(1) ftp://host/f", "javascript:alert(1) ftp://host/f"},
    };
    for (const Case& c : cases) {
        const QString expected = "<p style=\"white-space:pre-wrap\">" + QString::fromUtf8(c.markup) + "</p>";
        EXPECT_EQ(MessageTextToMarkup(QString::fromUtf8(c.msg)), expected) << c.msg;
    }
}

TEST(MessageDialog, OnlyWebAddressesOpen)
{
    struct Case {
        const char* address;
        bool safe;
    };
    // An address needs the scheme http or https, in upper or lower case, and a host, which the
    // bare scheme lacks.
    const Case cases[] = {{"https://example.com/x", true}, {"http://example.com", true}, {"HTTPS://Example.com", true},
        {"javascript:alert(1)", false}, {"file:///etc/passwd", false}, {"ftp://example.com", false},
        {"http://", false}, {"mailto:a@b.c", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeLinkAddress(c.address), c.safe) << c.address;

    TLinkRecorder links;
    TMessageDialogForm dialog("", "see https://example.com/help", mtError, asUnused, mbOK);
    auto* label = dialog.findChild<QLabel*>("TextLabel");
    ASSERT_NE(label, nullptr);
    // The signal is emitted directly, so the second address arrives without ever being a link in
    // the text, and the check has to happen on activation.
    Q_EMIT label->linkActivated("https://example.com/help");
    Q_EMIT label->linkActivated("file:///etc/passwd");
    EXPECT_EQ(links.Opened, QStringList({"https://example.com/help"}));
}

TEST(MessageDialog, ErrorFooterSearchesTheFirstThousandCharacters)
{
    TLinkRecorder links;
    const QString msg = QString("Ünknown column 'x' & more ").repeated(60); // 1,560 characters
    TMessageDialogForm error("", msg, mtError, asUnused, mbOK);
    const QUrl url(error.FooterAddress());
    ASSERT_TRUE(IsSafeLinkAddress(error.FooterAddress()));
    // An unencoded ampersand would end the query value early, so this comparison also covers the
    // encoding of the message.
    EXPECT_EQ(QUrlQuery(url).queryItemValue("q", QUrl::FullyDecoded), msg.left(1000));

    auto* footer = error.findChild<QLabel*>("FooterLabel");
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->text().contains("Find some help on this error"));
    Q_EMIT footer->linkActivated(error.FooterAddress());
    EXPECT_EQ(links.Opened, QStringList({error.FooterAddress()}));

    for (TMsgDlgType kind : {mtWarning, mtInformation, mtConfirmation, mtCautionQuestion}) {
        TMessageDialogForm other("", msg, kind, asUnused, mbOK);
        EXPECT_EQ(other.FooterAddress(), QString());
        EXPECT_EQ(other.findChild<QLabel*>("FooterLabel"), nullptr);
    }
}

// Puts a fresh settings store behind GlobalSettings for each test. TearDown restores the old
// pointer before the members go, and Settings is declared after Dir so that it is destroyed before
// its directory is removed.
class MessageDialogSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Settings = std::make_unique<TAppSettings>(Dir.filePath("settings.db"));
        FOld = GlobalSettings;
        GlobalSettings = Settings.get();
    }
    void TearDown() override { GlobalSettings = FOld; }

    QTemporaryDir Dir;
    std::unique_ptr<TAppSettings> Settings;

private:
    TAppSettings* FOld = nullptr;
};

TEST_F(MessageDialogSettings, KeepAskingNeedsANoButtonOrOkAlone)
{
    // OK with Cancel, Yes alone and no button at all each lack a No, and none of them is the lone
    // OK that is allowed.
    for (TMsgDlgButtons buttons : {TMsgDlgButtons {mbOK, mbCancel}, TMsgDlgButtons {mbYes}, TMsgDlgButtons {}}) {
        try {
            MessageDialog("", "text", mtConfirmation, asWarnUnsafeUpdates, buttons);
            ADD_FAILURE() << "no error raised";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString("Missing \"No\" button in MessageDialog() call"));
        }
        // The constructor makes the same check, so a form built directly is refused too.
        EXPECT_THROW(TMessageDialogForm("", "text", mtConfirmation, asWarnUnsafeUpdates, buttons), Exception);
    }
    TMessageDialogForm okOnly("", "text", mtInformation, asWarnUnsafeUpdates, mbOK);
    ASSERT_NE(okOnly.VerificationBox(), nullptr);
    EXPECT_EQ(okOnly.VerificationBox()->text(), QString("Keep showing this dialog."));
    EXPECT_TRUE(okOnly.VerificationBox()->isChecked());
    TMessageDialogForm question("", "text", mtConfirmation, asWarnUnsafeUpdates, {mbYes, mbNo});
    ASSERT_NE(question.VerificationBox(), nullptr);
    EXPECT_EQ(question.VerificationBox()->text(), QString("Keep asking this question."));
    TMessageDialogForm none("", "text", mtConfirmation, asUnused, {mbYes, mbNo});
    EXPECT_EQ(none.VerificationBox(), nullptr);
}

TEST_F(MessageDialogSettings, UncheckingSilencesTheQuestionForGood)
{
    WhenDialogShows([](TMessageDialogForm* d) {
        // The click ends the dialog, so the box has to be changed first.
        d->VerificationBox()->setChecked(false);
        d->Button(mbYes)->click();
    });
    EXPECT_EQ(MessageDialog("", "Run it?", mtConfirmation, asWarnUnsafeUpdates, {mbYes, mbNo}), mrYes);
    EXPECT_FALSE(Settings->ReadBool(asWarnUnsafeUpdates));

    TNoDialogGuard guard;
    // A silenced question returns mrNo although the earlier answer was Yes: the setting holds only
    // whether to ask, not the answer. This fits the demand for a No button in the test above.
    EXPECT_EQ(MessageDialog("", "Run it?", mtConfirmation, asWarnUnsafeUpdates, {mbYes, mbNo}), mrNo);
    QApplication::processEvents();
    EXPECT_FALSE(guard.Shown);
}

TEST_F(MessageDialogSettings, LeavingTheBoxCheckedWritesNothing)
{
    // Counts the writes as well as reading the value, since writing true again would leave
    // ReadBool unchanged.
    const int writes = Settings->Writes();
    WhenDialogShows([](TMessageDialogForm* d) { d->Button(mbNo)->click(); });
    EXPECT_EQ(MessageDialog("", "Run it?", mtConfirmation, asWarnUnsafeUpdates, {mbYes, mbNo}), mrNo);
    EXPECT_EQ(Settings->Writes(), writes);
    EXPECT_TRUE(Settings->ReadBool(asWarnUnsafeUpdates));
}

TEST_F(MessageDialogSettings, EscapeAndCloseBoxGiveCancel)
{
    WhenDialogShows([](TMessageDialogForm* d) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(d, &escape);
    });
    // mrCancel comes back although this dialog has no Cancel button.
    EXPECT_EQ(MessageDialog("Save?", mtConfirmation, {mbYes, mbNo}), mrCancel);
    WhenDialogShows([](TMessageDialogForm* d) { d->close(); });
    EXPECT_EQ(MessageDialog("Save?", mtConfirmation, {mbYes, mbNo, mbCancel}), mrCancel);
}

TEST_F(MessageDialogSettings, ShowErrorBoxHasOneOkButton)
{
    QStringList texts;
    QString title;
    WhenDialogShows([&](TMessageDialogForm* d) {
        texts = ButtonTexts(*d);
        title = d->MainInstruction();
        d->Button(mbOK)->click();
    });
    // With one argument the text is the message and the main instruction stays empty; with two,
    // the first becomes the main instruction.
    EXPECT_EQ(ShowErrorBox("Lost connection, see https://example.com/x"), mrOk);
    EXPECT_EQ(texts, QStringList({"&OK"}));
    EXPECT_EQ(title, QString());
    WhenDialogShows([&](TMessageDialogForm* d) {
        title = d->MainInstruction();
        d->Button(mbOK)->click();
    });
    EXPECT_EQ(ShowErrorBox("Import failed", "row 3"), mrOk);
    EXPECT_EQ(title, QString("Import failed"));
}

} // namespace
