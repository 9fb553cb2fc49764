#pragma once
// SQL batch splitting: an SQL text cut into the statements that are run one by one.
//
// Statements end at the current delimiter. Comments ("--" and "#" up to the end of the line,
// "/* ... */"), quoted strings and quoted identifiers (', ", `) hide delimiters, and a backslash
// escapes the character behind it, inside strings and outside. A line that starts with the word
// DELIMITER (any letter case) and a new delimiter changes the delimiter for the rest of the text,
// as in scripts for stored routines and triggers.
//
// The batch keeps the text once; each statement is a pair of 1-based offsets into it. A statement
// never holds the delimiter that ended it, starts at a character other than tab, line feed,
// carriage return and space, may end in blanks, and carries the comments that stood before it.
// Text after the last delimiter becomes the last statement, also when a string or comment is left
// open there. Empty statements (two delimiters in a row) give nothing, and text that holds only
// blanks gives no statement.
//
// The delimiter in force at the start of every split is passed in by the caller (the main window's
// current delimiter); DELIMITER lines change it only for the rest of the text being split, and
// EndDelimiter tells which one is in force behind the text.
#include <QString>

#include <memory>
#include <vector>

class TSQLBatch;

// One statement of a batch: a range of the batch's text, not a copy of it.
class TSQLSentence {
public:
    explicit TSQLSentence(TSQLBatch* Owner);

    // 1-based position of the statement's first character in the batch text.
    qsizetype LeftOffset = 0;
    // 1-based position just behind the statement's last character (exclusive end).
    qsizetype RightOffset = 0;

    // The text from LeftOffset up to RightOffset, exclusive.
    QString SQL() const;
    // RightOffset - LeftOffset, in characters.
    qsizetype Size() const;

private:
    TSQLBatch* FOwner;
};

// The statements of one SQL text, in text order; owns them.
class TSQLBatch {
public:
    using TSentenceList = std::vector<std::unique_ptr<TSQLSentence>>;

    explicit TSQLBatch(const QString& Delimiter = QStringLiteral(";"));
    // Statements point back at their batch: a batch is neither copied nor moved.
    TSQLBatch(const TSQLBatch&) = delete;
    TSQLBatch& operator=(const TSQLBatch&) = delete;

    // The whole text. Setting it clears the list and splits the text anew.
    const QString& SQL() const { return FSQL; }
    void SetSQL(const QString& Value);

    // The delimiter in force at the start of the split. Setting it splits the text anew. An empty
    // delimiter ends no statement: then only DELIMITER lines and the end of the text do.
    const QString& Delimiter() const { return FDelimiter; }
    void SetDelimiter(const QString& Value);

    // The delimiter in force behind the end of the text: the last DELIMITER line's, or Delimiter.
    const QString& EndDelimiter() const { return FEndDelimiter; }

    // The sum of the statements' sizes: delimiters, blanks skipped in front of statements and text
    // between statements do not count.
    qsizetype Size() const;

    qsizetype Count() const { return qsizetype(FItems.size()); }
    TSQLSentence* Items(qsizetype Index) const;
    TSentenceList::const_iterator begin() const { return FItems.begin(); }
    TSentenceList::const_iterator end() const { return FItems.end(); }

private:
    void Split();

    QString FSQL;
    QString FDelimiter;
    QString FEndDelimiter;
    TSentenceList FItems;
};
