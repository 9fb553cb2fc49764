/*
 * Turns one set of data rows into the program's tables of data types, type categories, SQL
 * functions and server variables, and into two comma-separated texts for reserved words and errno
 * entries. The rows first fill constexpr arrays, whose assertions stop the build on a wrong count,
 * flag or order, and then the Qt string tables. The two texts are split on first use and kept in
 * function-local statics. TypeCategoryTable is the one table written at run time: colours read by
 * ReadTypeCategoryColors take effect only once they are passed to SetTypeCategoryColors.
 */
#include "database/mysql_structures.h"

#include "foundation/app_settings.h"
#include "foundation/text_helpers.h"
#include "foundation/translation.h"

#include <QHash>
#include <QSet>
#include <iterator>

// The rows themselves live in mysql_structures_data.inc. Each table is expanded twice: once into
// plain constant rows that the compiler checks (counts, flags), once into the tables the program
// reads.

namespace {

// --- Compile-time checks ---------------------------------------------------------------------------

constexpr bool SameText(const char* A, const char* B)
{
    // The loop ends at the first difference or at the end of A. If B is shorter, its terminator is
    // that difference, so neither text is read past its end. For "ab" and "abc" the last
    // comparison is the terminator against 'c', which gives false.
    while (*A && *A == *B) {
        ++A;
        ++B;
    }
    return *A == *B;
}

constexpr int CountParts(const char* Text, char Separator)
{
    // A text that is not empty has one part more than it has separators: "a,b,c" starts at 1 and
    // gains 2. An empty text has no parts, and a trailing separator counts as one more, empty
    // part.
    int count = *Text ? 1 : 0;
    for (; *Text; ++Text) {
        if (*Text == Separator)
            ++count;
    }
    return count;
}

// Holds just the columns the assertions look at, in types usable in constant expressions, which
// the QString members of TDBDatatype are not.
struct TTypeCheck {
    TDBDatatypeIndex Index;
    bool HasLength;
    bool RequiresLength;
    TDBDatatypeCategoryIndex Category;
};

template <size_t N>
constexpr bool LengthFlagsConsistent(const TTypeCheck (&Rows)[N])
{
    for (const TTypeCheck& row : Rows) {
        // A length cannot be required of a type that takes none; the opposite, a length that is
        // allowed but optional, passes.
        if (row.RequiresLength && !row.HasLength)
            return false;
    }
    return true;
}

constexpr TTypeCheck MySQLTypeChecks[] = {
#define BRX_MYSQL_TYPE(Index, NativeType, NativeTypes, Name, Names, HasLength, RequiresLength, HasBinary, HasDefault, \
    LoadPart, DefLengthSet, Format, ValueMustMatch, Category, Description)                                       \
    {Index, bool(HasLength), bool(RequiresLength), Category},
#include "database/mysql_structures_data.inc"
};
constexpr TTypeCheck MSSQLTypeChecks[] = {
#define BRX_MSSQL_TYPE(Index, NativeType, NativeTypes, Name, Names, HasLength, RequiresLength, HasBinary, HasDefault, \
    LoadPart, DefLengthSet, Format, ValueMustMatch, Category, Description)                                       \
    {Index, bool(HasLength), bool(RequiresLength), Category},
#include "database/mysql_structures_data.inc"
};
constexpr TTypeCheck PgTypeChecks[] = {
#define BRX_PG_TYPE(Index, NativeType, NativeTypes, Name, Names, HasLength, RequiresLength, HasBinary, HasDefault, \
    LoadPart, DefLengthSet, Format, ValueMustMatch, Category, Description)                                    \
    {Index, bool(HasLength), bool(RequiresLength), Category},
#include "database/mysql_structures_data.inc"
};
// The counts are checked on arrays whose size follows from their rows. The std::array tables
// further down have a fixed size and would silently fill missing rows with default elements.
static_assert(std::size(MySQLTypeChecks) == MySQLTypeCount);
static_assert(std::size(MSSQLTypeChecks) == MSSQLTypeCount);
static_assert(std::size(PgTypeChecks) == PgTypeCount);
static_assert(LengthFlagsConsistent(MySQLTypeChecks) && LengthFlagsConsistent(MSSQLTypeChecks)
    && LengthFlagsConsistent(PgTypeChecks));
static_assert(PgTypeChecks[0].Index == dtUnknown, "the first PostgreSQL row is the fallback for unknown types");

struct TCategoryCheck {
    TDBDatatypeCategoryIndex Index;
    const char* Name;
};
constexpr TCategoryCheck CategoryRows[] = {
#define BRX_CATEGORY(Index, Name) {Index, Name},
#include "database/mysql_structures_data.inc"
};
static_assert(std::size(CategoryRows) == DBDatatypeCategoryCount);
constexpr bool CategoriesInIndexOrder()
{
    // Position and Index have to agree because TypeCategoryTable is indexed directly by the enum
    // value, and the translation and colour loops write to it by position.
    for (size_t i = 0; i < std::size(CategoryRows); ++i) {
        if (CategoryRows[i].Index != TDBDatatypeCategoryIndex(i))
            return false;
    }
    return true;
}
static_assert(CategoriesInIndexOrder());

struct TFunctionCheck {
    const char* Name;
    const char* Declaration;
    const char* Category;
    int Version;
};
constexpr TFunctionCheck FunctionChecks[] = {
#define BRX_FUNCTION(Name, Declaration, Category, Version, Description) {Name, Declaration, Category, Version},
#include "database/mysql_structures_data.inc"
};
static_assert(std::size(FunctionChecks) == SQLFunctionCount);
constexpr int FunctionsWithoutDeclaration()
{
    // Counts the rows whose Declaration is an empty string. Adding or removing such a row means
    // changing the expected number in the assertion below as well.
    int count = 0;
    for (const TFunctionCheck& row : FunctionChecks)
        count += *row.Declaration ? 0 : 1;
    return count;
}
static_assert(FunctionsWithoutDeclaration() == 33, "operators and keywords have no declaration");
constexpr bool NoFunctionHasMinimumVersion()
{
    for (const TFunctionCheck& row : FunctionChecks) {
        if (row.Version != -1)
            return false;
    }
    return true;
}
static_assert(NoFunctionHasMinimumVersion());
// The rows of a category stand together, so counting the changes counts the categories.
constexpr int DistinctFunctionCategories()
{
    int count = 0;
    for (size_t i = 0; i < std::size(FunctionChecks); ++i) {
        // A row adds to the count only if no earlier row has the same category text. The inner
        // loop stops at the first match, and for the first row it does not run at all, so that row
        // always counts.
        bool seen = false;
        for (size_t j = 0; j < i && !seen; ++j)
            seen = SameText(FunctionChecks[i].Category, FunctionChecks[j].Category);
        count += seen ? 0 : 1;
    }
    return count;
}
static_assert(DistinctFunctionCategories() == SQLFunctionCategoryCount);

struct TVariableCheck {
    const char* Name;
    bool IsDynamic;
    TVarScope VarScope;
    const char* EnumValues;
};
constexpr TVariableCheck VariableChecks[] = {
#define BRX_VARIABLE(Name, IsDynamic, VarScope, EnumValues) {Name, IsDynamic, VarScope, EnumValues},
#include "database/mysql_structures_data.inc"
};
static_assert(std::size(VariableChecks) == ServerVariableCount);
// Tallies over all variable rows. A slip in one row, such as a wrong scope, shifts at least one of
// these numbers and so breaks the build.
struct TVariableCounts {
    int Dynamic = 0;
    int Global = 0;
    int Both = 0;
    int Session = 0;
    int WithValues = 0;
    int StaticWithValues = 0;
};
constexpr TVariableCounts CountVariables()
{
    TVariableCounts counts;
    for (const TVariableCheck& row : VariableChecks) {
        counts.Dynamic += row.IsDynamic ? 1 : 0;
        counts.Global += row.VarScope == vsGlobal ? 1 : 0;
        counts.Both += row.VarScope == vsBoth ? 1 : 0;
        counts.Session += row.VarScope == vsSession ? 1 : 0;
        counts.WithValues += *row.EnumValues ? 1 : 0;
        counts.StaticWithValues += (*row.EnumValues && !row.IsDynamic) ? 1 : 0;
    }
    return counts;
}
static_assert(CountVariables().Dynamic == 256);
// The three scopes add up to 296 + 109 + 13 = 418, which is ServerVariableCount, so each row falls
// into exactly one of them.
static_assert(CountVariables().Global == 296 && CountVariables().Both == 109 && CountVariables().Session == 13);
// The zero states a rule of the table: a variable that lists its allowed values is also one that
// can be changed at run time.
static_assert(CountVariables().WithValues == 18 && CountVariables().StaticWithValues == 0);

// The included data supplies the string literal that completes this declaration, which is why the
// semicolon stands alone after the include.
constexpr const char* ReservedWordsText =
#define BRX_RESERVED_WORDS(Text) Text
#include "database/mysql_structures_data.inc"
    ;
// 375 words need 374 commas, so a comma forgotten between two words makes the count fall short and
// stops the build.
static_assert(CountParts(ReservedWordsText, ',') == ReservedWordCount);

constexpr const char* ErrnoTexts =
#define BRX_ERRNO_TEXTS(Text) Text
#include "database/mysql_structures_data.inc"
    ;
static_assert(CountParts(ErrnoTexts, ',') == ErrnoTextCount);
// CountParts gives one more than the number of separators, so 69 entries with one equals sign each
// give 70. An extra "=" inside a text would break this check.
static_assert(CountParts(ErrnoTexts, '=') == ErrnoTextCount + 1, "every entry is number=text");

} // namespace

// --- The tables ------------------------------------------------------------------------------------

#define BRX_TYPE_ROW(Index, NativeType, NativeTypes, Name, Names, HasLength, RequiresLength, HasBinary, HasDefault,  \
    LoadPart, DefLengthSet, Format, ValueMustMatch, Category, Description)                                          \
    TDBDatatype {Index, NativeType, QStringLiteral(NativeTypes), QStringLiteral(Name), QStringLiteral(Names),       \
        QStringLiteral(Description), bool(HasLength), bool(RequiresLength), bool(HasBinary), bool(HasDefault),     \
        bool(LoadPart), QStringLiteral(DefLengthSet), QStringLiteral(Format), QStringLiteral(ValueMustMatch), Category},

const std::array<TDBDatatype, MySQLTypeCount> MySQLTypeTable = {
#define BRX_MYSQL_TYPE BRX_TYPE_ROW
#include "database/mysql_structures_data.inc"
};

const std::array<TDBDatatype, MSSQLTypeCount> MSSQLTypeTable = {
#define BRX_MSSQL_TYPE BRX_TYPE_ROW
#include "database/mysql_structures_data.inc"
};

// The alias is resolved where the rows expand, so BRX_TYPE_ROW has to stay defined until after
// this include.
const std::array<TDBDatatype, PgTypeCount> PgTypeTable = {
#define BRX_PG_TYPE BRX_TYPE_ROW
#include "database/mysql_structures_data.inc"
};

#undef BRX_TYPE_ROW

// Not const, unlike its neighbours, because names and colours are replaced in place. Both colours
// start at 0 and the names in their untranslated form.
std::array<TDBDatatypeCategory, DBDatatypeCategoryCount> TypeCategoryTable = {
#define BRX_CATEGORY(Index, Name) TDBDatatypeCategory {Index, QString::fromLatin1(Name), 0, 0},
#include "database/mysql_structures_data.inc"
};

const std::array<TMySQLFunction, SQLFunctionCount> SQLFunctionTable = {
#define BRX_FUNCTION(Name, Declaration, Category, Version, Description) \
    TMySQLFunction {QStringLiteral(Name), QStringLiteral(Declaration), QStringLiteral(Category), Version, QStringLiteral(Description)},
#include "database/mysql_structures_data.inc"
};

const std::array<TServerVariable, ServerVariableCount> ServerVariableTable = {
#define BRX_VARIABLE(Name, IsDynamic, VarScope, EnumValues) \
    TServerVariable {QStringLiteral(Name), IsDynamic, VarScope, QStringLiteral(EnumValues)},
#include "database/mysql_structures_data.inc"
};

// --- Word and text lists ---------------------------------------------------------------------------

const QStringList& ReservedWordList()
{
    // Split once, on the first call; later calls return the same list, so the reference stays
    // usable while the program runs.
    static const QStringList list = QString::fromLatin1(ReservedWordsText).split(QLatin1Char(','));
    return list;
}

bool IsReservedWord(const QString& Word)
{
    // Both the stored words and the one looked up are upper-cased, so "select" and "Select" find
    // the same entry. The set spares each lookup a scan of the whole list.
    static const QSet<QString> upper = [] {
        QSet<QString> set;
        for (const QString& word : ReservedWordList())
            set.insert(word.toUpper());
        return set;
    }();
    return upper.contains(Word.toUpper());
}

namespace {

// Two views of the same entries: Lines keeps the table order for display, ByNumber serves the
// lookup by errno.
struct TErrnoTexts {
    QStringList Lines;
    QHash<int, QString> ByNumber;
};

const TErrnoTexts& Errnos()
{
    static const TErrnoTexts texts = [] {
        TErrnoTexts result;
        result.Lines = SplitAtSeparator(QStringLiteral(","), QString::fromLatin1(ErrnoTexts));
        for (const QString& line : std::as_const(result.Lines)) {
            // Cuts at the first equals sign: for a line "13=abc" eq is 2, left gives the key 13
            // and mid(3) the text "abc". If a number occurred twice, the later line would replace
            // the earlier one in the hash.
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            result.ByNumber.insert(line.left(eq).toInt(), line.mid(eq + 1));
        }
        return result;
    }();
    return texts;
}

} // namespace

const QStringList& ErrnoTextList()
{
    return Errnos().Lines;
}

QString ErrnoText(int Errno)
{
    // value() returns an empty string for an unknown number and, unlike operator[], adds nothing
    // to the shared hash.
    return Errnos().ByNumber.value(Errno);
}

QStringList SortedFunctionCategories()
{
    QStringList result;
    for (const TMySQLFunction& function : SQLFunctionTable) {
        // Duplicates are matched case-sensitively, as in the compile-time count, so the result has
        // SQLFunctionCategoryCount entries. Only the sort ignores case.
        if (!result.contains(function.Category))
            result.append(function.Category);
    }
    result.sort(Qt::CaseInsensitive);
    return result;
}

// --- Start-up --------------------------------------------------------------------------------------

void TranslateTypeCategories()
{
    // Translates from the constant rows and not from the table's current names, which may already
    // be in another language.
    for (size_t i = 0; i < std::size(CategoryRows); ++i)
        TypeCategoryTable[i].Name = _(CategoryRows[i].Name);
}

void SetTypeCategoryColors(const std::array<TColor, DBDatatypeCategoryCount>& Colors)
{
    // Only Color is set. NullColor keeps its old value and has to be derived again after this
    // call.
    for (size_t i = 0; i < Colors.size(); ++i)
        TypeCategoryTable[i].Color = Colors[i];
}

std::array<TColor, DBDatatypeCategoryCount> ReadTypeCategoryColors(TAppSettings& Settings)
{
    // The position decides which category a setting colours; asFieldColorDatetime, for example,
    // stands at 4, the value of dtcTemporal. A new category needs its setting here too: the
    // compiler accepts a shorter list and fills the rest with zero values.
    static constexpr std::array<TAppSettingIndex, DBDatatypeCategoryCount> settings {asFieldColorNumeric,
        asFieldColorReal, asFieldColorText, asFieldColorBinary, asFieldColorDatetime, asFieldColorSpatial,
        asFieldColorOther};
    std::array<TColor, DBDatatypeCategoryCount> colors {};
    for (size_t i = 0; i < settings.size(); ++i)
        colors[i] = TColor(Settings.ReadInt(settings[i]));
    return colors;
}
