/*
 * Builds folder paths and turns file-name patterns into names that can be written to disk.
 * ExpandFileNamePattern collects the usable keys from PatternKeys, gets each value from
 * PatternValue, cleans it with MakeSafeFileName and then replaces the keys in one walk over the
 * pattern. Only the values are cleaned: separators typed into the pattern itself survive and still
 * divide folders.
 */
#include "foundation/file_name_helpers.h"

#include "foundation/app_settings.h"
#include "foundation/translation.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <vector>

namespace {

QString WithTrailingSlash(const QString& Path)
{
    // An empty path stays empty instead of turning into the root folder.
    if (Path.isEmpty() || Path.endsWith(QLatin1Char('/')))
        return Path;
    return Path + QLatin1Char('/');
}

// The order of the rows below matters, because the first key that fits wins: session has to
// precede s, host has to precede h, and db and date have to precede d.
struct TPatternKey {
    const char* Key;
    const char* Caption;
    bool NeedsObject;
};

// The keys in the order in which they are tried.
const TPatternKey PatternKeys[] = {
    {"session", N_("Session name"), true},
    {"host", N_("Hostname"), true},
    {"u", N_("Username"), true},
    {"db", N_("Database"), true},
    {"date", N_("Date and time"), false},
    {"d", N_("Day of month"), false},
    {"m", N_("Month"), false},
    {"y", N_("Year"), false},
    {"h", N_("Hour"), false},
    {"i", N_("Minute"), false},
    {"s", N_("Second"), false},
};

// A key without a branch falls through to the seconds, so a new row in PatternKeys needs its own
// branch here.
QString PatternValue(const QString& Key, const TFileNamePatternObject& Obj, const QDateTime& Now)
{
    if (Key == QLatin1String("session"))
        return Obj.SessionName;
    if (Key == QLatin1String("host"))
        return Obj.Hostname;
    if (Key == QLatin1String("u"))
        return Obj.Username;
    if (Key == QLatin1String("db"))
        return Obj.Database;
    // MakeSafeFileName later replaces the colons, so 14:07:09 ends up as 14_07_09.
    if (Key == QLatin1String("date"))
        return Now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (Key == QLatin1String("d"))
        return Now.toString(QStringLiteral("dd"));
    if (Key == QLatin1String("m"))
        return Now.toString(QStringLiteral("MM"));
    if (Key == QLatin1String("y"))
        return Now.toString(QStringLiteral("yyyy"));
    if (Key == QLatin1String("h"))
        return Now.toString(QStringLiteral("hh"));
    if (Key == QLatin1String("i"))
        return Now.toString(QStringLiteral("mm"));
    return Now.toString(QStringLiteral("ss"));
}

} // namespace

QString GetSpecialFolderPath(QStandardPaths::StandardLocation Folder)
{
    return QStandardPaths::writableLocation(Folder);
}

QString GetUserDataDirectory()
{
    return WithTrailingSlash(GetSpecialFolderPath(QStandardPaths::GenericDataLocation)) + QStringLiteral("Brindlex/");
}

QString GetUserDocumentsDirectory()
{
    return WithTrailingSlash(GetSpecialFolderPath(QStandardPaths::DocumentsLocation)) + QStringLiteral("Brindlex/");
}

QString GetSnippetsDirectory()
{
    if (!GlobalSettings)
        return QString();
    return WithTrailingSlash(GlobalSettings->ReadString(asCustomSnippetsDirectory));
}

QString TempFolderPath()
{
    return WithTrailingSlash(QDir::tempPath());
}

QString MakeSafeFileName(const QString& Text)
{
    static const QString Unsafe = QStringLiteral("\"*/:<>?\\|");
    QString Result = Text;
    for (QChar& C : Result)
        if (C.unicode() < 32 || Unsafe.contains(C))
            C = QLatin1Char('_');
    // The length is kept where there is one: ".." becomes "__", while empty text becomes a single
    // "_".
    if (Result.isEmpty() || Result == QLatin1String(".") || Result == QLatin1String(".."))
        Result = QString(qMax<qsizetype>(1, Result.length()), QLatin1Char('_'));
    return Result;
}

QString FileNameWithoutExt(const QString& Path)
{
    // Only the last extension goes: dump.tar.gz gives dump.tar.
    return QFileInfo(Path).completeBaseName();
}

QString ExpandFileNamePattern(const QString& Pattern, const TFileNamePatternObject* Obj, const QDateTime& Now)
{
    // Gives PatternValue something to refer to; its empty fields are not read, since the keys that
    // need an object are skipped.
    const TFileNamePatternObject NoObject;
    std::vector<std::pair<QString, QString>> Keys;
    for (const TPatternKey& Key : PatternKeys) {
        if (Key.NeedsObject && !Obj)
            continue;
        const QString Name = QLatin1String(Key.Key);
        Keys.emplace_back(Name, MakeSafeFileName(PatternValue(Name, Obj ? *Obj : NoObject, Now)));
    }
    // One pass over the pattern, so that a value holding "%" is not read as a key itself.
    QString Result;
    for (int i = 0; i < Pattern.length(); ++i) {
        bool Replaced = false;
        if (Pattern.at(i) == QLatin1Char('%')) {
            for (const auto& [Name, Value] : Keys) {
                if (QStringView(Pattern).mid(i + 1).startsWith(Name)) {
                    Result += Value;
                    // This stops on the key's last character, and the loop's own step moves past
                    // it.
                    i += int(Name.length());
                    Replaced = true;
                    break;
                }
            }
        }
        // A "%" with no key after it stays as text, also at the end of the pattern. Doubling it is
        // no escape: "%%d" gives "%" and the day.
        if (!Replaced)
            Result += Pattern.at(i);
    }
    return Result;
}

QStringList FileNamePatternKeys()
{
    QStringList Result;
    for (const TPatternKey& Key : PatternKeys)
        Result.append(QLatin1String(Key.Key) + QLatin1Char('=') + _(Key.Caption));
    return Result;
}

bool PathPartsAreValid(const QString& Path)
{
    static const QString Invalid = QStringLiteral("\"*:<>?|");
    const QStringList Parts = Path.split(QRegularExpression(QStringLiteral("[\\\\/]"),
        QRegularExpression::NoPatternOption));
    // The first part is left out, which lets a drive such as C: through; a bare name without a
    // separator is therefore not checked at all.
    for (int i = 1; i < Parts.size(); ++i)
        for (QChar C : Parts.at(i))
            if (C.unicode() < 32 || Invalid.contains(C))
                return false;
    return true;
}
