/*
 * Converts between windows-1252 bytes and QString, one byte to one UTF-16 unit. Both directions
 * share one table for 0x80 to 0x9F, where byte and code point differ; decoding indexes it and
 * encoding searches it.
 */
#include "database/ansi_codepage.h"

namespace {

// The upper half of windows-1252; the five unused codes stand for themselves.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

QString DecodeCp1252(const char* Data, qsizetype Length)
{
    QString result(Length, Qt::Uninitialized);
    QChar* out = result.data();
    for (qsizetype i = 0; i < Length; ++i) {
        const auto c = static_cast<unsigned char>(Data[i]);
        // Byte 0x80 takes entry 0, U+20AC; byte 0xE9 lies outside the table and stays U+00E9.
        out[i] = (c >= 0x80 && c < 0xA0) ? QChar(Cp1252High[c - 0x80]) : QChar(c);
    }
    return result;
}

QByteArray EncodeCp1252(const QString& Text)
{
    // One byte per UTF-16 unit, so a character stored as a surrogate pair becomes two question
    // marks.
    QByteArray result(Text.size(), Qt::Uninitialized);
    char* out = result.data();
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        char b = '?';
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            b = char(c);
        } else {
            for (int k = 0; k < 32; ++k) {
                if (Cp1252High[k] == c) {
                    b = char(0x80 + k);
                    break;
                }
            }
        }
        out[i] = b;
    }
    return result;
}
