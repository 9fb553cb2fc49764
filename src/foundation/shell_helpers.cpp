/*
 * Builds help addresses and launch texts, reads file facts and tests local ports, keeping no state
 * between calls. The port test takes the longest path: LocalPortIsUnused checks the range, lets
 * CanConnect look for a listener through one socket, then tries to bind a second one. Both are
 * TSocket objects, so each return path closes them. The other functions turn their arguments
 * straight into a result.
 */
#include "foundation/shell_helpers.h"

#include "foundation/text_helpers.h"

#include <QFileInfo>
#include <QTimeZone>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

const QString AppWebBaseUrl = QStringLiteral("https://brindlex.org/");

namespace {

// A socket that is closed when it goes out of scope.
class TSocket {
public:
    // SOCK_CLOEXEC keeps programs started meanwhile from inheriting the descriptor. On failure FFd
    // is -1, so Valid() has to be asked before Fd() is used.
    TSocket() : FFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~TSocket()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    // A copy would close the same descriptor twice, the second time perhaps after its number had
    // been given out again.
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int Fd() const { return FFd; }
    bool Valid() const { return FFd >= 0; }

private:
    int FFd;
};

sockaddr_in LoopbackAddress(int Port)
{
    sockaddr_in Address {};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(uint16_t(Port));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return Address;
}

// True when a TCP connection to 127.0.0.1:Port is accepted within a second.
bool CanConnect(int Fd, const sockaddr_in& Address)
{
    // Non-blocking, because a blocking connect could wait far longer than the second that poll
    // grants below.
    const int Flags = ::fcntl(Fd, F_GETFL, 0);
    if (Flags < 0 || ::fcntl(Fd, F_SETFL, Flags | O_NONBLOCK) < 0)
        return false;
    int Rc;
    do {
        Rc = ::connect(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address));
    } while (Rc < 0 && errno == EINTR);
    if (Rc == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    pollfd Poll {Fd, POLLOUT, 0};
    do {
        Rc = ::poll(&Poll, 1, 1000);
    } while (Rc < 0 && errno == EINTR);
    if (Rc <= 0)
        return false;
    // poll also reports a failed attempt as ready, so the outcome is read from SO_ERROR: 0 means
    // connected, ECONNREFUSED that nobody listens.
    int Error = 0;
    socklen_t Length = sizeof(Error);
    return ::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Length) == 0 && Error == 0;
}

} // namespace

QString OnlineHelpAddress(const QString& Place, const QString& Anchor)
{
    QString Result = AppWebBaseUrl + QStringLiteral("help.php?place=") + PercentEncode(Place);
    // The "#" is added after the encoding, since PercentEncode would turn it into "%23".
    if (!Anchor.isEmpty())
        Result += QLatin1Char('#') + Anchor;
    return Result;
}

QString ShellCommandLogLine(const QString& Command, const QString& WorkingFolder, const QString& LoggedParams)
{
    QString Result = QStringLiteral("Executing shell command: \"") + Command + QLatin1Char('"');
    if (!WorkingFolder.isEmpty())
        Result += QStringLiteral(" path: \"") + WorkingFolder + QLatin1Char('"');
    if (!LoggedParams.isEmpty())
        Result += QStringLiteral(" params: \"") + LoggedParams + QLatin1Char('"');
    return Result;
}

QString JoinShellArguments(const QStringList& Arguments)
{
    QStringList Parts;
    for (const QString& Argument : Arguments) {
        const bool NeedsQuotes = Argument.isEmpty() || Argument.contains(QLatin1Char(' '))
            || Argument.contains(QLatin1Char('"')) || Argument.contains(QLatin1Char('\\'))
            || Argument.contains(QLatin1Char('\t'));
        if (!NeedsQuotes) {
            Parts.append(Argument);
            continue;
        }
        QString Quoted = Argument;
        // Backslashes go first; in the other order the backslash put before a quote would itself
        // be doubled. The argument a"b becomes "a\"b".
        Quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        Quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
        Parts.append(QLatin1Char('"') + Quoted + QLatin1Char('"'));
    }
    return Parts.join(QLatin1Char(' '));
}

bool LocalPortIsUnused(int Port)
{
    // Must precede LoopbackAddress, whose cast to 16 bits would wrap 65558 to port 22.
    if (Port < 1 || Port > 65535)
        return false;
    const sockaddr_in Address = LoopbackAddress(Port);
    {
        // The inner block closes this socket before the bind test, which needs a fresh one.
        TSocket Probe;
        if (!Probe.Valid())
            return true;
        if (CanConnect(Probe.Fd(), Address))
            return false;
    }
    // Nobody answers; a socket that is bound without listening would still block the port.
    TSocket Binder;
    if (!Binder.Valid())
        return true;
    // Lets the bind succeed although earlier connections of the port still linger in TIME_WAIT.
    // The port is not reserved: Binder gives it up on return.
    const int One = 1;
    ::setsockopt(Binder.Fd(), SOL_SOCKET, SO_REUSEADDR, &One, sizeof(One));
    return ::bind(Binder.Fd(), reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) == 0;
}

QDateTime GetExecutableBuildTime(const QString& FileName)
{
    const QFileInfo Info(FileName);
    if (!Info.isFile() || !Info.isReadable())
        return QDateTime();
    return Info.lastModified().toUTC();
}

QString StringFromWidePtr(const void* Pointer)
{
    if (!Pointer)
        return QString();
    // Without a length, fromUtf16 reads up to the first zero unit, so the text must be terminated.
    return QString::fromUtf16(static_cast<const char16_t*>(Pointer));
}
