/*
 * Tests helpers that build texts for shell calls and helpers that ask the system for facts. The
 * first group is compared with fixed strings; the second runs against real objects, such as
 * loopback sockets, a temporary file and the process's own descriptor list. LoopbackSocket keeps a
 * port taken until Close or its destructor gives it back.
 */
#include "foundation/shell_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(ShellHelpers, OnlineHelpAddress)
{
    EXPECT_EQ(OnlineHelpAddress("frmTableEditor", "createtable"),
        "https://brindlex.org/help.php?place=frmTableEditor#createtable");
    EXPECT_EQ(OnlineHelpAddress("a b&c", ""), "https://brindlex.org/help.php?place=a%20b%26c");
}

TEST(ShellHelpers, LogLineAndArguments)
{
    EXPECT_EQ(ShellCommandLogLine("https://x.org/", "", ""), "Executing shell command: \"https://x.org/\"");
    EXPECT_EQ(ShellCommandLogLine("mysql", "/usr/bin", "-u root -p********"),
        "Executing shell command: \"mysql\" path: \"/usr/bin\" params: \"-u root -p********\"");
    EXPECT_EQ(ShellCommandLogLine("ls", "", "-l"), "Executing shell command: \"ls\" params: \"-l\"");
    // An argument is quoted only if it needs it: -h stays bare, while a blank, an empty argument,
    // a double quote or a backslash brings quotes, and the last two also get a backslash in front.
    EXPECT_EQ(JoinShellArguments({"-h", "my host", "", "a\"b", "c\\d"}), "-h \"my host\" \"\" \"a\\\"b\" \"c\\\\d\"");
}

int OpenDescriptors()
{
    // Reading the directory opens a descriptor that is counted too, so only the difference between
    // two calls means something. QDir::System is needed to list links to sockets and pipes, which
    // lead to no ordinary file.
    return int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// A TCP socket on 127.0.0.1 with a port chosen by the system, listening or only bound.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool Listen)
    {
        FFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Address {};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Length = sizeof(Address);
        // The zeroed sin_port lets bind pick a free port, and getsockname then reads it back. If a
        // step fails, FPort stays 0, which the tests check before they go on.
        if (::bind(FFd, reinterpret_cast<sockaddr*>(&Address), Length) != 0
            || (Listen && ::listen(FFd, 4) != 0)
            || ::getsockname(FFd, reinterpret_cast<sockaddr*>(&Address), &Length) != 0)
            return;
        FPort = ntohs(Address.sin_port);
    }
    ~LoopbackSocket() { Close(); }
    void Close()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }
    int Port() const { return FPort; }

private:
    int FFd = -1;
    int FPort = 0;
};

TEST(ShellHelpers, LocalPortIsUnused)
{
    LoopbackSocket Server(true);
    ASSERT_NE(Server.Port(), 0);
    EXPECT_FALSE(LocalPortIsUnused(Server.Port()));

    // Bound but not listening: a connection fails, yet nobody else can bind the port.
    LoopbackSocket Bound(false);
    ASSERT_NE(Bound.Port(), 0);
    EXPECT_FALSE(LocalPortIsUnused(Bound.Port()));

    const int Port = Server.Port();
    Server.Close();
    EXPECT_TRUE(LocalPortIsUnused(Port));

    EXPECT_FALSE(LocalPortIsUnused(0));
    EXPECT_FALSE(LocalPortIsUnused(70000));

    // Port is free and Bound.Port() is taken, so both outcomes run 200 times; one descriptor left
    // open per call would show in the count.
    const int Before = OpenDescriptors();
    for (int i = 0; i < 200; ++i) {
        LocalPortIsUnused(Port);
        LocalPortIsUnused(Bound.Port());
    }
    EXPECT_EQ(OpenDescriptors(), Before);
}

TEST(ShellHelpers, ExecutableBuildTimeIsTheFileTime)
{
    QTemporaryDir Dir;
    const QString Name = Dir.filePath("prog");
    QFile File(Name);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write("\x7f" "ELF");
    // Written out before the time is set, since a later write would move the modification time to
    // the present.
    File.flush();
    const QDateTime Linked(QDate(2023, 11, 2), QTime(10, 20, 30), Qt::UTC);
    ASSERT_TRUE(File.setFileTime(Linked, QFileDevice::FileModificationTime));
    File.close();
    EXPECT_EQ(GetExecutableBuildTime(Name), Linked);
    EXPECT_EQ(GetExecutableBuildTime(Name).timeSpec(), Qt::UTC);
    EXPECT_FALSE(GetExecutableBuildTime(Dir.filePath("missing")).isValid());
    EXPECT_FALSE(GetExecutableBuildTime(Dir.path()).isValid());
    EXPECT_TRUE(GetExecutableBuildTime(QCoreApplication::applicationFilePath()).isValid());
}

TEST(ShellHelpers, PlatformFacts)
{
    EXPECT_EQ(ProgramBitness(), int(sizeof(void*) * 8));
    EXPECT_EQ(StringFromWidePtr(u"Grüße"), QString::fromUtf8("Grüße"));
    EXPECT_EQ(StringFromWidePtr(nullptr), "");
}

} // namespace
