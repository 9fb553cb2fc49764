#pragma once
// What the foundation's helpers need of the connection that will run a statement: its own
// escaping and quoting rules. Every connection implements it; helpers take it as an argument,
// because escaping with another server kind's rules breaks literals.
#include <QChar>
#include <QString>

class TSQLEscaper {
public:
    virtual ~TSQLEscaper() = default;
    // Escapes Text for this server; with ProcessJokerChars also the LIKE wildcards; with DoQuote
    // the result is enclosed in the server's string quotes.
    virtual QString EscapeString(const QString& Text, bool ProcessJokerChars = false, bool DoQuote = true) = 0;
    // Quotes an identifier with this server's quote character (always, or only where needed);
    // Glue, when not null, separates segments that are quoted one by one.
    virtual QString QuoteIdent(const QString& Identifier, bool AlwaysQuote = true, QChar Glue = QChar()) = 0;
};
