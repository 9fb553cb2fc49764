#pragma once
// TGettextCatalog: one GNU gettext message catalog (".mo" file) in memory. The file holds a
// header (magic number 0x950412de in the byte order of its writer, revision, string count and
// the offsets of two tables) and two tables of (length, offset) pairs: the original texts and,
// in the same order, their translations. Plural entries are read with their first form;
// context entries ("context" EOT "text") are kept under that combined key.
#include <QByteArray>
#include <QHash>
#include <QString>

class TGettextCatalog {
public:
    // Reads a catalog; false (and an empty catalog) when Data is not a well-formed one.
    bool Load(const QByteArray& Data);
    bool LoadFromFile(const QString& FileName);
    // The translation of Msgid; a null string when the catalog has none.
    QString Lookup(const QString& Msgid) const;
    int Count() const { return int(FMessages.size()); }
    // The catalog's header entry (the translation of the empty text).
    QString Header() const { return FHeader; }

private:
    QHash<QString, QString> FMessages;
    QString FHeader;
};
