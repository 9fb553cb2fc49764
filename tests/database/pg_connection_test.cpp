// The PostgreSQL connection without a server: the connection information given to libpq, the
// factories, pinging a closed connection and a connect that the server refuses.
#include "database/pg_connection.h"
#include "database/pg_query.h"
#include "database/scripted_connection.h"

#include <QStringList>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

::testing::Environment* const Settings = ::testing::AddGlobalTestEnvironment(new TSettingsEnvironment);

// Carries its own session parameters. The base class keeps their address, so a test may change
// Params after construction and the next call sees the new values.
class TInfoConnection : public TPgConnection {
public:
    TInfoConnection() { SetParameters(&Params); }
    TConnectionParameters Params;
};

TEST(PgConnectionInfo, QuotesEveryValueTheWayLibpqReadsIt)
{
    // Quote and backslash each get a backslash in front, and the whole value is wrapped in single
    // quotes. The two characters \' therefore become four between the quotes: \\\'. An empty value
    // still yields a pair of quotes, so its keyword is not left without a value.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "'plain'"},
        {"it's", "'it\\'s'"},
        {"back\\slash", "'back\\\\slash'"},
        {"\\'", "'\\\\\\''"},
        {"", "''"},
        {"two words = x", "'two words = x'"},
    };
    for (const auto& [value, quoted] : cases)
        EXPECT_EQ(TPgConnection::QuoteConnectionValue(QString::fromUtf8(value)), QString::fromUtf8(quoted)) << value;
}

TEST(PgConnectionInfo, NamesTheSessionAndAsksForUtf8)
{
    TInfoConnection connection;
    connection.Params.SetNetType(ntPgSQL_TCPIP);
    connection.Params.SetHostname(QStringLiteral("db.example"));
    connection.Params.SetPort(5433);
    // User and password hold the characters that would otherwise end the quoted value early: p'w\x
    // has to arrive as p\'w\\x.
    connection.Params.SetUsername(QStringLiteral("O'Neil"));
    connection.Params.SetPassword(QStringLiteral("p'w\\x"));
    // Without a database the session connects to "postgres".
    EXPECT_EQ(connection.ConnectionInfoText(),
        QStringLiteral("host='db.example' port='5433' user='O\\'Neil' password='p\\'w\\\\x' dbname='postgres' "
                       "application_name='Brindlex' client_encoding='UTF8'"));
    // The text is built anew from the parameters, so the same connection now names the database
    // instead of the fallback.
    connection.Params.SetAllDatabasesStr(QStringLiteral("shop"));
    EXPECT_TRUE(connection.ConnectionInfoText().contains(QStringLiteral(" dbname='shop' ")));
}

TEST(PgConnectionInfo, PassesTheSessionsSslSettings)
{
    struct TCase {
        bool WantSSL;
        const char* CA;
        const char* Key;
        const char* Cert;
        const char* Tail; // what follows client_encoding
    };
    // The CA file alone decides between require and verify-ca. Key and certificate are passed
    // along without changing the mode, and an empty path leaves its keyword out.
    const TCase cases[] = {
        // Without SSL wanted libpq keeps its own default, even with files set.
        {false, "/c/ca.pem", "/c/key.pem", "/c/cert.pem", ""},
        {true, "", "", "", " sslmode='require'"},
        {true, "/c/ca.pem", "", "", " sslmode='verify-ca' sslrootcert='/c/ca.pem'"},
        {true, "", "/c/key.pem", "/c/cert.pem", " sslmode='require' sslkey='/c/key.pem' sslcert='/c/cert.pem'"},
        {true, "/c/it's ca.pem", "/c/key.pem", "/c/cert.pem",
            " sslmode='verify-ca' sslrootcert='/c/it\\'s ca.pem' sslkey='/c/key.pem' sslcert='/c/cert.pem'"},
    };
    for (const TCase& c : cases) {
        // A new connection for each case keeps files set by one case from leaking into the next.
        TInfoConnection connection;
        connection.Params.SetNetType(ntPgSQL_TCPIP);
        connection.Params.SetWantSSL(c.WantSSL);
        connection.Params.SetSSLCACertificate(QString::fromUtf8(c.CA));
        connection.Params.SetSSLPrivateKey(QString::fromUtf8(c.Key));
        connection.Params.SetSSLCertificate(QString::fromUtf8(c.Cert));
        const QString info = connection.ConnectionInfoText();
        const QString marker = QStringLiteral("client_encoding='UTF8'");
        // Must stop the test: without the marker indexOf gives -1, and the 22 characters of the
        // marker would make the comparison start at position 21 of an unrelated text.
        ASSERT_TRUE(info.contains(marker)) << info.toStdString();
        // Compares the whole rest, so an empty Tail proves that no SSL keyword follows.
        EXPECT_EQ(info.mid(info.indexOf(marker) + marker.size()), QString::fromUtf8(c.Tail)) << info.toStdString();
    }
}

TEST(PgConnectionFactories, MakeThePostgreSQLClasses)
{
    // Declared before the connection and so destroyed after it, because the connection refers to
    // this object and does not copy it.
    TConnectionParameters params;
    params.SetNetType(ntPgSQL_TCPIP);
    std::unique_ptr<TDBConnection> connection(params.CreateConnection(nullptr));
    auto* pg = dynamic_cast<TPgConnection*>(connection.get());
    ASSERT_NE(pg, nullptr);
    EXPECT_EQ(pg->Parameters(), &params);
    EXPECT_EQ(pg->QuoteChars(), QStringLiteral("\""));
    // The type table and the quote characters are in place without a connect; only the Unicode
    // flag is still off.
    EXPECT_EQ(pg->Datatypes().size(), size_t(PgTypeCount));
    EXPECT_FALSE(pg->IsUnicode());
    std::unique_ptr<TDBQuery> query(params.CreateQuery(nullptr));
    EXPECT_NE(dynamic_cast<TPGQuery*>(query.get()), nullptr);
}

TEST(PgConnectionClosed, PingWithReconnectDoesNotConnect)
{
    TInfoConnection connection;
    connection.Params.SetNetType(ntPgSQL_TCPIP);
    QStringList lines;
    connection.SetOnLog([&lines](const QString& Msg, TDBLogCategory, TDBConnection*) { lines << Msg; });
    EXPECT_FALSE(connection.Ping(true));
    EXPECT_FALSE(connection.Active());
    EXPECT_EQ(connection.Handle(), nullptr);
    // Exactly one line: a reconnect attempt would have logged more than the ping itself.
    EXPECT_EQ(lines, QStringList {QStringLiteral("Ping server ...")});
    // With no libpq handle the code is nonzero although the message is empty, so an empty message
    // alone does not mean success.
    EXPECT_EQ(connection.LastErrorCode(), 1u);
    EXPECT_TRUE(connection.LastErrorMsg().isEmpty());
}

// A loopback port on which nothing listens.
int ClosedPort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port.
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    // bind does not write the chosen port back into addr, so it has to be asked for.
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    // The socket never called listen, and once it is closed a connect to its port is refused.
    close(s);
    // The port is stored in network byte order. Unconverted, 5433 (0x1539) would read as 14613
    // (0x3915) on a little-endian machine.
    return ntohs(addr.sin_port);
}

TEST(PgConnectionClosed, ARefusedConnectRaisesLibpqsMessageAndStaysClosed)
{
    TInfoConnection connection;
    connection.Params.SetNetType(ntPgSQL_TCPIP);
    connection.Params.SetHostname(QStringLiteral("127.0.0.1"));
    connection.Params.SetPort(ClosedPort());
    connection.Params.SetUsername(QStringLiteral("nobody"));
    connection.Params.SetPassword(QStringLiteral("secret-pw"));
    QStringList errors;
    QStringList all;
    // Keeps the error lines apart for the comparison below, while all lines are kept for the
    // password check.
    connection.SetOnLog([&](const QString& Msg, TDBLogCategory Category, TDBConnection*) {
        all << Msg;
        if (Category == lcError)
            errors << Msg;
    });
    try {
        connection.SetActive(true);
        // Leaves the test at once, so a connect that succeeds by accident is reported here.
        FAIL() << "connected";
    } catch (const EDatabaseError& E) {
        // A failed connect carries no server error number, and its message is libpq's own text
        // without the prefix used for failed statements.
        EXPECT_EQ(E.ErrorCode(), 0u);
        EXPECT_TRUE(E.Message().contains(QStringLiteral("127.0.0.1"))) << E.Message().toStdString();
        EXPECT_FALSE(E.Message().startsWith(QStringLiteral("SQL Error")));
        // The failure is logged once, with the same text that the exception carries.
        EXPECT_EQ(errors, QStringList {E.Message()});
    }
    EXPECT_FALSE(connection.Active());
    EXPECT_EQ(connection.Handle(), nullptr);
    EXPECT_EQ(connection.ConnectionStarted(), 0u);
    // The password must not show up in any category of log line, not just in the errors.
    for (const QString& line : all)
        EXPECT_FALSE(line.contains(QStringLiteral("secret-pw"))) << line.toStdString();
}

} // namespace
