#pragma once
// The server data tables compiled into the program: data types per server kind, the data type
// categories, SQL functions, server variables, reserved words and operating-system error texts.
// All of them are read-only after start-up, except that start-up translates the category names
// and sets the category colours. A connection copies the type table of its server kind into its
// own Datatypes array, so connect-time adjustments stay per connection.
//
// Row order matters: result type detection and type name lookup scan the type tables from the
// top, and the first PostgreSQL row is the fallback for unknown types.
#include "foundation/color_helpers.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

class TAppSettings;

// The data types of all server kinds.
enum TDBDatatypeIndex {
    dtTinyint,
    dtSmallint,
    dtMediumint,
    dtInt,
    dtBigint,
    dtSerial,
    dtBigSerial,
    dtFloat,
    dtDouble,
    dtDecimal,
    dtNumeric,
    dtReal,
    dtDoublePrecision,
    dtMoney,
    dtSmallmoney,
    dtDate,
    dtTime,
    dtYear,
    dtDatetime,
    dtDatetime2,
    dtSmalldatetime,
    dtTimestamp,
    dtInterval,
    dtChar,
    dtNchar,
    dtVarchar,
    dtNvarchar,
    dtTinytext,
    dtText,
    dtNtext,
    dtMediumtext,
    dtLongtext,
    dtJson,
    dtCidr,
    dtInet,
    dtMacaddr,
    dtBinary,
    dtVarbinary,
    dtTinyblob,
    dtBlob,
    dtMediumblob,
    dtLongblob,
    dtImage,
    dtEnum,
    dtSet,
    dtBit,
    dtVarBit,
    dtBool,
    dtRegClass,
    dtUnknown,
    dtCursor,
    dtSqlvariant,
    dtTable,
    dtUniqueidentifier,
    dtHierarchyid,
    dtXML,
    dtPoint,
    dtLinestring,
    dtLineSegment,
    dtPolygon,
    dtGeometry,
    dtBox,
    dtPath,
    dtCircle,
    dtMultipoint,
    dtMultilinestring,
    dtMultipolygon,
    dtGeometrycollection
};
constexpr int DBDatatypeIndexCount = dtGeometrycollection + 1;

enum TDBDatatypeCategoryIndex {
    dtcInteger,
    dtcReal,
    dtcText,
    dtcBinary,
    dtcTemporal,
    dtcSpatial,
    dtcOther
};
constexpr int DBDatatypeCategoryCount = dtcOther + 1;

struct TDBDatatype {
    TDBDatatypeIndex Index = dtUnknown;
    // The MySQL client library's field type code of the type in a result; 0 in the other tables.
    uint8_t NativeType = 0;
    // PostgreSQL type OIDs separated by "|"; empty in the other tables.
    QString NativeTypes;
    // The SQL name written into statements and shown to the user.
    QString Name;
    // Further names separated by "|" that the name lookup accepts (PostgreSQL).
    QString Names;
    // Help text shown beside the type in the type picker.
    QString Description;
    // Takes a length, precision or value list in parentheses.
    bool HasLength = false;
    // Is not valid without that part.
    bool RequiresLength = false;
    // Has a binary flavour (the MySQL text types).
    bool HasBinary = false;
    // A column of the type may have a DEFAULT.
    bool HasDefault = false;
    // The data grid loads values of the type cut to 256 characters.
    bool LoadPart = false;
    // The length set proposed when the user picks the type.
    QString DefLengthSet;
    // The date and time pattern of temporal types.
    QString Format;
    // A regular expression an entered value must match; empty for no check.
    QString ValueMustMatch;
    TDBDatatypeCategoryIndex Category = dtcOther;
};
using TDBDatatypeArray = std::vector<TDBDatatype>;

struct TDBDatatypeCategory {
    TDBDatatypeCategoryIndex Index = dtcOther;
    QString Name;
    TColor Color = 0;
    TColor NullColor = 0;
};

struct TMySQLFunction {
    QString Name;
    // The argument list in parentheses as shown after the name; empty for operators and keywords.
    QString Declaration;
    QString Category;
    // The minimum server version; -1 for none.
    int Version = -1;
    QString Description;
};

enum TVarScope {
    vsGlobal,
    vsSession,
    vsBoth
};

struct TServerVariable {
    QString Name;
    // Can be changed at run time.
    bool IsDynamic = false;
    TVarScope VarScope = vsGlobal;
    // The allowed values separated by ","; empty when free.
    QString EnumValues;
};

constexpr int MySQLTypeCount = 37;
constexpr int MSSQLTypeCount = 32;
constexpr int PgTypeCount = 35;
constexpr int SQLFunctionCount = 301;
constexpr int SQLFunctionCategoryCount = 12;
constexpr int ServerVariableCount = 418;
constexpr int ReservedWordCount = 375;
constexpr int ErrnoTextCount = 69;

// The type tables per server kind, in lookup order.
extern const std::array<TDBDatatype, MySQLTypeCount> MySQLTypeTable;
extern const std::array<TDBDatatype, MSSQLTypeCount> MSSQLTypeTable;
extern const std::array<TDBDatatype, PgTypeCount> PgTypeTable;

// The type categories, indexed by TDBDatatypeCategoryIndex. Names and colours are set at
// start-up (TranslateTypeCategories, SetTypeCategoryColors); NullColor is derived from Color by
// the main window.
extern std::array<TDBDatatypeCategory, DBDatatypeCategoryCount> TypeCategoryTable;

// The SQL functions and operators, grouped by category.
extern const std::array<TMySQLFunction, SQLFunctionCount> SQLFunctionTable;

// The MySQL/MariaDB server variables.
extern const std::array<TServerVariable, ServerVariableCount> ServerVariableTable;

// The reserved words in their table order (not sorted); look words up case-insensitively, e.g.
// ReservedWordList().contains(Word, Qt::CaseInsensitive), or with IsReservedWord.
const QStringList& ReservedWordList();
bool IsReservedWord(const QString& Word);

// The operating-system and storage engine error texts as "number=text" lines.
const QStringList& ErrnoTextList();
// The text of an errno number; empty when the list has none.
QString ErrnoText(int Errno);

// A new list of the distinct function categories, sorted ascending case-insensitively.
QStringList SortedFunctionCategories();

// Start-up: translates the seven category names (from their English texts, so calling it again
// after a language change is harmless).
void TranslateTypeCategories();
// Start-up and preferences: sets the category colours in category order (integer, real, text,
// binary, temporal, spatial, other).
void SetTypeCategoryColors(const std::array<TColor, DBDatatypeCategoryCount>& Colors);
// The category colours as the settings asFieldColorNumeric ... asFieldColorOther hold them, in
// category order.
std::array<TColor, DBDatatypeCategoryCount> ReadTypeCategoryColors(TAppSettings& Settings);
