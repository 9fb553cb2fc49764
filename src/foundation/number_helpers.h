#pragma once
// Number texts between the internal form and the user's locale, data amounts, durations, "time
// ago" texts and the comparers that sort lists of numbers and texts.
//
// The internal number text is an optional leading "-", digits, optionally "." and decimal digits,
// without grouping marks. The user's locale gives the decimal and the thousands separator; every
// routine takes it as its last argument, by default the locale of Format (FormatLocale(), the
// user's locale unless set otherwise). None of them touches shared state, so they also run on the
// query thread.
#include "foundation/format.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstdint>

// Replaces every "." by the local decimal separator; with Thousands, and unless Text starts with
// "0" or "-0", inserts the local thousands separator every three digits left of the decimal
// separator.
QString LocalizeNumber(const QString& Text, bool Thousands = true, const QLocale& Locale = FormatLocale());
QString LocalizeNumber(int64_t Number, bool Thousands = true, const QLocale& Locale = FormatLocale());
QString LocalizeNumber(double Number, int Decimals, bool Thousands, const QLocale& Locale = FormatLocale());

// The internal form of a local number text: a "-" only as first character, digits without
// leading zeros, the first local decimal separator as ".", thousands separators skipped; any other
// character ends the number. A text without digits gives "0".
QString DelocalizeNumber(const QString& Text, const QLocale& Locale = FormatLocale());

// Prepares a number text of any origin for the float conversion in the given locale: digits, the
// first local decimal separator and a leading "-" remain; "0" when nothing remains.
QString NormalizeNumberText(const QString& Text, const QLocale& Locale = FormatLocale());

// NormalizeNumberText, then the conversion; a trailing " KiB", " MiB", " GiB", " TiB" or " PiB"
// multiplies by 2^10 ... 2^50. Raises EConvertError on a text that cannot be converted.
double TextToFloat(const QString& Text, const QLocale& Locale = FormatLocale());
// TextToFloat truncated toward zero (whole numbers exactly, also beyond 2^53); 0 when the text
// cannot be converted or the value lies outside the Int64 range.
int64_t TextToInt64(const QString& Text, const QLocale& Locale = FormatLocale());
// True when the decimal text of TextToInt64 equals Text.
bool TextIsInteger(const QString& Text, const QLocale& Locale = FormatLocale());

// "999 B", "0.98 KiB", "1.00 MiB" ... up to PiB, with thousands separators.
QString FormatDataAmount(int64_t Bytes, int Decimals, const QLocale& Locale = FormatLocale());
QString FormatDataAmount(const QString& Bytes, int Decimals, const QLocale& Locale = FormatLocale());

// "hh:mm:ss.t" (WithTenths) or "hh:mm h", preceded by "<days> days, " when whole days are in it.
QString FormatDuration(double Seconds, bool WithTenths);

// The translated text that tells how long before Now the moment Time was ("3 days ago").
QString FormatTimeAgo(const QDateTime& Time, const QDateTime& Now = QDateTime::currentDateTime(),
    const QLocale& Locale = FormatLocale());

// 1, 0 or -1: numerically when both texts start with a digit or "-" and a digit, else (and on
// numeric equality) as text without regard to letter case.
int CompareNumericOrText(const QString& A, const QString& B, const QLocale& Locale = FormatLocale());
// Compare functions (negative, 0, positive) for sorting a string list in descending order: by
// the whole items, or by the values of name=value items.
int SortItemsDescending(const QString& Item1, const QString& Item2);
int SortValuesDescending(const QString& Item1, const QString& Item2);
