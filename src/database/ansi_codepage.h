#pragma once
// The ANSI code page of client texts that do not travel as UTF-8: windows-1252. Its upper half
// maps to the characters of that code page; the five codes it leaves unused stand for themselves,
// so every byte converts to a character and back without loss.
#include <QByteArray>
#include <QString>

QString DecodeCp1252(const char* Data, qsizetype Length);
// Characters outside the code page become "?".
QByteArray EncodeCp1252(const QString& Text);
