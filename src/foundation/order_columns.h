#pragma once
// Sort columns of the data grid and the ORDER BY list built from them.
#include "foundation/sql_escaper.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// One sort column: its name and direction (0 ascending, any other value descending).
class TOrderCol {
public:
    QString ColumnName;
    uint8_t SortDirection = 0;
};

// The sort columns in priority order; the array owns its items.
using TOrderColArray = std::vector<std::unique_ptr<TOrderCol>>;

// The ORDER BY list without the keyword: each column quoted by Connection (always quoting), a
// blank and "ASC" or "DESC", separated by ", ". Connection is the one that will run the
// statement, so that its quoting rules apply. An empty array gives the empty text.
QString BuildOrderByList(TSQLEscaper& Connection, const TOrderColArray& Columns);
