/*
 * Maps an object's node type to the fixed English word for its kind; only the fallback for the
 * remaining node types passes through translation, so the other words stay language-independent.
 */
#include "database/db_object_types.h"

#include "foundation/translation.h"

QString TDBObjectIdentity::ObjType() const
{
    switch (NodeType) {
    case lntTable: return QStringLiteral("Table");
    case lntView: return QStringLiteral("View");
    case lntFunction: return QStringLiteral("Function");
    case lntProcedure: return QStringLiteral("Procedure");
    case lntTrigger: return QStringLiteral("Trigger");
    case lntEvent: return QStringLiteral("Event");
    case lntColumn: return QStringLiteral("Column");
    default: return _("Unknown, should never appear");
    }
}
