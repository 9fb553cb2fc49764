#pragma once
// Passwords never reach a log line or a status display in the clear. These routines find them in
// the texts that would carry them - SQL statements that set a password, the error texts that echo
// such statements, and connection strings - and put a mask in their place.
#include "database/connection_parameters.h"

#include <QString>

// What a log line shows in place of a password literal.
inline QString PasswordMask()
{
    return QStringLiteral("********");
}

// How a server kind writes SQL, as far as finding literals needs it. BackslashEscapes: a
// backslash escapes the next character inside plain '...' and "..." literals (MySQL without
// NO_BACKSLASH_ESCAPES); PostgreSQL's E'...' literals always use it.
struct TSQLTextRules {
    TNetTypeGroup Kind = ngMySQL;
    bool BackslashEscapes = true;
};

// SQL with every literal that carries a password replaced by '********': the literal after
// IDENTIFIED ... BY, AS or USING, after PASSWORD (also PASSWORD(...), PASSWORD = ..., OLD_PASSWORD
// and option names ending in _PASSWORD such as MASTER_PASSWORD), after REPLACE (the current
// password of ALTER USER), and the value after "=" in SET PASSWORD [FOR ...] = ... . This covers
// SET PASSWORD, CREATE/ALTER USER, GRANT ... IDENTIFIED BY, PASSWORD('...') and PostgreSQL's
// CREATE/ALTER ROLE/USER ... PASSWORD '...'. Comments (also between the keyword and the literal),
// quoted names and both quote styles are read the way the server reads them; MySQL's executable
// comments (/*! ... */) count as SQL. Where a literal's end is in doubt the mask reaches further.
// Texts without a password keyword come back unchanged.
QString MaskPasswordsInSQL(const QString& SQL, const TSQLTextRules& Rules = TSQLTextRules());

// An error text of a statement (servers echo part of the statement) with the password literals of
// SQL masked wherever they appear in it: as written with their quotes, and their contents when
// those are at least four characters long.
QString MaskPasswordsInMessage(const QString& Message, const QString& SQL, const TSQLTextRules& Rules = TSQLTextRules());

// A connection string ("Key=Value;Key=Value") with the value of every password key replaced by
// "******": keys named PWD or ending in "password" (Password, "Jet OLEDB:Database Password"), in
// any letter case and with blanks around them, also as the first key. Quoted ("..." or '...') and
// braced ({...}) values are masked whole, and such values that hold a connection string of their
// own (Extended Properties) are masked inside.
QString MaskConnectionStringPasswords(const QString& ConnectionString);
