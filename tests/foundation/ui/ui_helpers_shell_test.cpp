/*
 * Checks how programs, addresses, folders and documents are launched and how help addresses are
 * built, without the desktop opening anything. The fixture swaps process-wide hooks for the length
 * of a test: the log callback fills Lines, and Qt's URL handlers for https and file fill Catcher.
 * The tests then compare both lists with the expected text and URLs. Programs are really started,
 * so the first test reads back what its script wrote.
 */
#include "foundation/ui/ui_helpers_shell.h"

#include "foundation/main_window_link.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Receives what the desktop would be asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public Q_SLOTS:
    void Open(const QUrl& Url) { Urls.append(Url); }
};

class ShellTest : public ::testing::Test {
protected:
    std::vector<std::pair<QString, TDBLogCategory>> Lines;
    UrlCatcher Catcher;
    void SetUp() override
    {
        // The callback captures this fixture, so TearDown has to clear it before the object dies.
        MainWindowLink().LogSQL = [this](const QString& Msg, TDBLogCategory Category) {
            Lines.emplace_back(Msg, Category);
        };
        // Qt calls the slot by its name, so Open must stay a slot that takes one QUrl.
        for (const char* Scheme : {"https", "file"})
            QDesktopServices::setUrlHandler(Scheme, &Catcher, "Open");
    }
    void TearDown() override
    {
        for (const char* Scheme : {"https", "file"})
            QDesktopServices::unsetUrlHandler(Scheme);
        MainWindowLink().LogSQL = nullptr;
    }
};

TEST_F(ShellTest, ProgramsGetTheirArgumentsUntouchedAndTheLogShowsNoPassword)
{
    QTemporaryDir Dir;
    const QString Script = Dir.filePath("client.sh");
    QFile File(Script);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    // The rename makes args.txt appear only once it is complete, so the polling loop below cannot
    // read half a file.
    File.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > args.tmp && mv args.tmp args.txt\n");
    File.close();
    File.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A shell in between would split the first argument, cut the second at the semicolon and
    // create the file pwned from the third.
    const QStringList Args = {"-pSe cret", "a;b", "$(touch pwned)"};
    // The last argument is the text logged in place of the real parameters.
    ASSERT_TRUE(OpenWithShell(Script, Dir.path(), Args, "-p******** a;b"));
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].first, "Executing shell command: \"" + Script + "\" path: \"" + Dir.path()
            + "\" params: \"-p******** a;b\"");
    EXPECT_EQ(Lines[0].second, lcDebug);

    // The detached program writes its arguments, one per line, into its working folder.
    QElapsedTimer Waited;
    Waited.start();
    while (!QFile::exists(Dir.filePath("args.txt")) && Waited.elapsed() < 10000)
        QThread::msleep(20);
    QFile Written(Dir.filePath("args.txt"));
    ASSERT_TRUE(Written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(Written.readAll()), Args.join('\n') + '\n');
    EXPECT_FALSE(QFile::exists(Dir.filePath("pwned")));
}

TEST_F(ShellTest, FailedLaunchIsReported)
{
    EXPECT_FALSE(OpenWithShell("/nonexistent/brindlex-program", "", {"--x"}));
    // The command is logged before the launch is tried, so a failure adds a second line. With an
    // empty folder the path part is left out.
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[0].first, "Executing shell command: \"/nonexistent/brindlex-program\" params: \"--x\"");
    EXPECT_EQ(Lines[1].second, lcError);
    EXPECT_TRUE(Lines[1].first.contains("/nonexistent/brindlex-program"));
}

TEST_F(ShellTest, AddressesFoldersAndDocumentsGoToTheDesktop)
{
    QTemporaryDir Dir;
    QFile Doc(Dir.filePath("notes.txt"));
    ASSERT_TRUE(Doc.open(QIODevice::WriteOnly));
    Doc.close();
    EXPECT_TRUE(OpenWithShell("https://brindlex.org/download.php"));
    EXPECT_TRUE(OpenWithShell(Dir.path()));
    // A relative document name is resolved against the folder given with it.
    EXPECT_TRUE(OpenWithShell("notes.txt", Dir.path()));
    ASSERT_EQ(Catcher.Urls.size(), 3);
    EXPECT_EQ(Catcher.Urls[0].toString(), "https://brindlex.org/download.php");
    EXPECT_EQ(Catcher.Urls[1], QUrl::fromLocalFile(Dir.path()));
    EXPECT_EQ(Catcher.Urls[2], QUrl::fromLocalFile(Dir.filePath("notes.txt")));
}

TEST_F(ShellTest, OnlineHelp)
{
    QWidget Editor;
    Editor.setObjectName("frmTableEditor");
    EXPECT_TRUE(OpenOnlineHelp(&Editor, "createtable"));
    ASSERT_EQ(Catcher.Urls.size(), 1);
    EXPECT_EQ(Catcher.Urls[0].toString(), "https://brindlex.org/help.php?place=frmTableEditor#createtable");
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].first, "Executing shell command: \"https://brindlex.org/help.php?place=frmTableEditor#createtable\"");

    QAction Help;
    Help.setObjectName("actHelp");
    EXPECT_EQ(HelpPlace(&Help), "actHelp");
    QPushButton Button;
    Button.setObjectName("btnHelp");
    // The component stored in this property takes precedence over the action's own name.
    Help.setProperty("ActionComponent", QVariant::fromValue<QObject*>(&Button));
    EXPECT_EQ(HelpPlace(&Help), "btnHelp");
    QObject Other;
    Other.setObjectName("thing");
    // A plain QObject gets the fallback with its class name even though it has a name; a widget
    // gets it when its name is empty.
    EXPECT_EQ(HelpPlace(&Other), "unhandled-QObject");
    QWidget Nameless;
    EXPECT_EQ(HelpPlace(&Nameless), "unhandled-QWidget");
}

} // namespace

#include "ui_helpers_shell_test.moc"
