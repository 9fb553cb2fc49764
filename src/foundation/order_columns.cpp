/*
 * Builds the column list of an ORDER BY clause: null entries are skipped, direction 0 sorts
 * ascending and any other value descending.
 */
#include "foundation/order_columns.h"

#include <QStringList>

QString BuildOrderByList(TSQLEscaper& Connection, const TOrderColArray& Columns)
{
    QStringList items;
    items.reserve(qsizetype(Columns.size()));
    for (const auto& col : Columns) {
        if (!col)
            continue;
        items.append(Connection.QuoteIdent(col->ColumnName, true) + (col->SortDirection == 0 ? " ASC" : " DESC"));
    }
    return items.join(", ");
}
