#pragma once
// Translation lookup of user-visible texts (GNU gettext catalogs). Every text the user sees
// passes through _() and every formatted message through TranslateFormat.
//
// The catalogs are carried inside the program as resources ":/locale/<code>/LC_MESSAGES/default.mo"
// (compiled from locale/<code>.po at build time). Until LoadLanguage finds one, every text
// stands for itself, so the foundation works before any settings exist.
#include "foundation/format.h"

#include <QString>
#include <QStringList>

// Returns the translation of Text in the chosen language, or Text itself.
QString _(const QString& Text);
QString _(const char* Text);

// Marks a text for the catalog where it is stored untranslated; it is translated later with _().
constexpr const char* N_(const char* Text)
{
    return Text;
}

// Translates Fmt, then fills it with Args (Object Pascal format syntax).
template <typename... TArgs>
QString TranslateFormat(const QString& Fmt, const TArgs&... Args)
{
    return FormatArgs(_(Fmt), std::vector<TVarRec> {TVarRec(Args)...});
}
template <typename... TArgs>
QString TranslateFormat(const char* Fmt, const TArgs&... Args)
{
    return FormatArgs(_(Fmt), std::vector<TVarRec> {TVarRec(Args)...});
}

// Selects the language of the user interface. Code is a catalog code in any letter case, as
// asAppLanguage stores it ("de", "pt_br"); a code with a country falls back to its language
// ("de_AT" to "de"). An empty Code takes the system's preferred languages. Returns true when a
// catalog was loaded; otherwise (English, or no catalog for the language) texts stand for
// themselves.
bool LoadLanguage(const QString& Code);
// The code of the loaded catalog ("de", "pt_BR"); empty when none is loaded.
QString CurrentLanguage();
// The codes of all catalogs the program carries, sorted.
QStringList AvailableLanguages();
// The catalog among Available that serves Wanted, or, when Wanted is empty, the first of the
// system's languages (such as "de-AT" or "de_DE.UTF-8") that one serves; empty when English (the
// language of the texts themselves) comes first or nothing fits.
QString ResolveLanguage(const QString& Wanted, const QStringList& SystemLanguages, const QStringList& Available);
