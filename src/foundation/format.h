#pragma once
// Format: fills a format text in the Object Pascal syntax used by all of the system's message
// and file-name formats:  %[index:][-][width][.precision]type  with the types
//   d (integer), u (unsigned), x (hex, upper case), e, f, g, n (grouped), m (money), p (pointer),
//   s (string)  and "%%" for a percent sign. Index, width and precision may be "*" (taken from the
// arguments). An index ("%0:s") sets the argument that the next specifier uses.
// A specifier that does not fit its argument raises EConvertError.
#include "platform/exception.h"

#include <QLocale>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <variant>
#include <vector>

// One argument of Format.
class TVarRec {
public:
    using TValue = std::variant<int64_t, uint64_t, double, QString, const void*>;
    TVarRec(int v) : FValue(int64_t(v)) {}
    TVarRec(long v) : FValue(int64_t(v)) {}
    TVarRec(long long v) : FValue(int64_t(v)) {}
    TVarRec(unsigned v) : FValue(uint64_t(v)) {}
    TVarRec(unsigned long v) : FValue(uint64_t(v)) {}
    TVarRec(unsigned long long v) : FValue(uint64_t(v)) {}
    TVarRec(double v) : FValue(v) {}
    TVarRec(float v) : FValue(double(v)) {}
    TVarRec(const QString& v) : FValue(v) {}
    TVarRec(const char* v) : FValue(QString::fromUtf8(v)) {}
    TVarRec(QChar v) : FValue(QString(v)) {}
    TVarRec(const void* v) : FValue(v) {}
    TVarRec(bool) = delete; // Pascal's Format takes no booleans
    const TValue& Value() const { return FValue; }

private:
    TValue FValue;
};

// The separators Format uses for e, f, g, n and m; the user's locale unless set otherwise.
void SetFormatLocale(const QLocale& Locale);
QLocale FormatLocale();

QString FormatArgs(const QString& Fmt, const std::vector<TVarRec>& Args);
QString FormatArgs(const QString& Fmt, const std::vector<TVarRec>& Args, const QLocale& Locale);

template <typename... TArgs>
QString Format(const QString& Fmt, const TArgs&... Args)
{
    return FormatArgs(Fmt, std::vector<TVarRec> {TVarRec(Args)...});
}
