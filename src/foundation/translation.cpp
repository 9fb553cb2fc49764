/*
 * Keeps one catalog and its code for the whole process behind a read-write lock. LoadLanguage lets
 * ResolveLanguage choose among the codes AvailableLanguages finds in the resources, loads that
 * catalog before taking the lock, then swaps catalog and code together. The _() functions and
 * CurrentLanguage read under the shared lock, so they can run side by side and wait just for the
 * swap.
 */
#include "foundation/translation.h"

#include "foundation/gettext_catalog.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QReadWriteLock>
#include <memory>

// Registers the catalogs compiled into the program. Called here, not only by the resource's own
// static initializer, so that the linker takes the resource object out of the static library.
static void InitCatalogResources()
{
    static const bool Done = [] {
        Q_INIT_RESOURCE(brindlex_locale);
        return true;
    }();
    (void)Done;
}

namespace {

const QString CatalogRoot = QStringLiteral(":/locale");

struct TTranslationState {
    QReadWriteLock Lock;
    std::shared_ptr<const TGettextCatalog> Catalog;
    QString Code;
};

TTranslationState& State()
{
    static TTranslationState state;
    return state;
}

QString CatalogPath(const QString& Code)
{
    return CatalogRoot + QLatin1Char('/') + Code + QStringLiteral("/LC_MESSAGES/default.mo");
}

// Returns the spelling found in Available, not the one asked for, because it becomes part of a
// case-sensitive resource path: "pt_br" yields "pt_BR".
QString FindCode(const QString& Code, const QStringList& Available)
{
    for (const QString& Candidate : Available)
        if (Candidate.compare(Code, Qt::CaseInsensitive) == 0)
            return Candidate;
    return QString();
}

} // namespace

QString _(const QString& Text)
{
    // In a gettext catalog the empty msgid carries the header, so an empty text must not be looked
    // up.
    if (Text.isEmpty())
        return Text;
    TTranslationState& S = State();
    QReadLocker Locker(&S.Lock);
    if (!S.Catalog)
        return Text;
    const QString Translated = S.Catalog->Lookup(Text);
    return Translated.isNull() ? Text : Translated;
}

QString _(const char* Text)
{
    return _(QString::fromUtf8(Text));
}

QStringList AvailableLanguages()
{
    // Must come before the listing; the directory is empty until the resource is registered.
    InitCatalogResources();
    QStringList Result;
    const QStringList Dirs = QDir(CatalogRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& Code : Dirs)
        if (QFile::exists(CatalogPath(Code)))
            Result.append(Code);
    return Result;
}

QString ResolveLanguage(const QString& Wanted, const QStringList& SystemLanguages, const QStringList& Available)
{
    const QStringList Candidates = Wanted.isEmpty() ? SystemLanguages : QStringList {Wanted};
    for (QString Candidate : Candidates) {
        // "de_DE.UTF-8@euro" and "de-DE" both name de_DE.
        Candidate = Candidate.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
        Candidate.replace(QLatin1Char('-'), QLatin1Char('_'));
        if (Candidate.isEmpty())
            continue;
        if (Candidate == QLatin1String("C") || Candidate == QLatin1String("POSIX"))
            return QString();
        QString Found = FindCode(Candidate, Available);
        if (!Found.isEmpty())
            return Found;
        const QString Language = Candidate.section(QLatin1Char('_'), 0, 0);
        // Tested after the exact match, so an "en_GB" catalog would still be found. Otherwise
        // English ends the search: "en_US" followed by "de" gives no catalog, not German.
        if (Language.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0)
            return QString();
        Found = FindCode(Language, Available);
        if (!Found.isEmpty())
            return Found;
    }
    return QString();
}

bool LoadLanguage(const QString& Code)
{
    const QString Resolved = ResolveLanguage(Code, QLocale::system().uiLanguages(), AvailableLanguages());
    std::shared_ptr<TGettextCatalog> Catalog;
    if (!Resolved.isEmpty()) {
        Catalog = std::make_shared<TGettextCatalog>();
        if (!Catalog->LoadFromFile(CatalogPath(Resolved)))
            Catalog.reset();
    }
    TTranslationState& S = State();
    QWriteLocker Locker(&S.Lock);
    S.Catalog = Catalog;
    // A failed load also drops the language that was active before, and the code is cleared with
    // it, so both members agree.
    S.Code = Catalog ? Resolved : QString();
    return bool(Catalog);
}

QString CurrentLanguage()
{
    TTranslationState& S = State();
    QReadLocker Locker(&S.Lock);
    return S.Code;
}
