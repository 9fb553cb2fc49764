#pragma once
// The kinds of node in the database tree and the few facts that name a database object on its
// server. The object model (TDBObject) derives from TDBObjectIdentity, so every operation of a
// connection that takes an object (row counts, dropping) accepts a full object as well.
#include <QString>

enum TListNodeType {
    lntNone,
    lntDb,
    lntGroup,
    lntTable,
    lntView,
    lntFunction,
    lntProcedure,
    lntTrigger,
    lntEvent,
    lntColumn
};

struct TDBObjectIdentity {
    // The object's name; for a column node the name of its table.
    QString Name;
    // The schema of schema-based server kinds (MS SQL, PostgreSQL); empty elsewhere.
    QString Schema;
    // The database the object lives in (on PostgreSQL the tree's database, which is a schema).
    QString Database;
    TListNodeType NodeType = lntNone;

    // "Table", "View", "Function", "Procedure", "Trigger", "Event", "Column" for lntTable to
    // lntColumn; the translated "Unknown, should never appear" for every other kind.
    QString ObjType() const;
};
