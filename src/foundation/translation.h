#pragma once
// Translation lookup of user-visible texts (GNU gettext catalogs). Every text the user sees
// passes through _() and every formatted message through TranslateFormat.
#include "foundation/format.h"

#include <QString>

// Returns the translation of Text in the chosen language, or Text itself.
QString _(const QString& Text);
QString _(const char* Text);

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
