/*
 * Checks how BuildOrderByList turns sort columns into ORDER BY text. A fake escaper stands in for
 * the connection: it wraps names in a quote character of the test's choice and records its calls,
 * which shows that the text is quoted by the escaper passed in.
 */
#include "foundation/order_columns.h"

#include <gtest/gtest.h>

namespace {

// Quotes like a server whose quote character is Quote (doubling it inside names).
class TQuotingEscaper : public TSQLEscaper {
public:
    explicit TQuotingEscaper(QChar Quote) : FQuote(Quote) {}
    QString EscapeString(const QString& Text, bool, bool) override { return Text; }
    QString QuoteIdent(const QString& Identifier, bool AlwaysQuote, QChar) override
    {
        ++Calls;
        // Turns false with the first call that does not ask for AlwaysQuote and stays so.
        AlwaysQuoted = AlwaysQuoted && AlwaysQuote;
        QString inner = Identifier;
        inner.replace(FQuote, QString(FQuote) + FQuote);
        return FQuote + inner + FQuote;
    }
    int Calls = 0;
    bool AlwaysQuoted = true;

private:
    QChar FQuote;
};

TOrderColArray Columns(std::initializer_list<std::pair<const char*, uint8_t>> Items)
{
    TOrderColArray result;
    for (const auto& [name, direction] : Items) {
        auto col = std::make_unique<TOrderCol>();
        col->ColumnName = QString::fromUtf8(name);
        col->SortDirection = direction;
        result.push_back(std::move(col));
    }
    return result;
}

TEST(BuildOrderByList, QuotesEachColumnWithTheGivenConnection)
{
    TQuotingEscaper mysql('`');
    TQuotingEscaper pg('"');
    // Direction 0 gives ASC, 1 and 255 give DESC. The third name holds both quote characters, and
    // each escaper doubles only its own.
    const TOrderColArray cols = Columns({{"id", 1}, {"name", 0}, {"we`ird\"", 255}});
    EXPECT_EQ(BuildOrderByList(mysql, cols), QString("`id` DESC, `name` ASC, `we``ird\"` DESC"));
    EXPECT_EQ(BuildOrderByList(pg, cols), QString("\"id\" DESC, \"name\" ASC, \"we`ird\"\"\" DESC"));
    EXPECT_EQ(mysql.Calls, 3);
    EXPECT_TRUE(mysql.AlwaysQuoted);
}

TEST(BuildOrderByList, EmptyArrayGivesEmptyText)
{
    TQuotingEscaper mysql('`');
    EXPECT_EQ(BuildOrderByList(mysql, TOrderColArray()), QString());
    EXPECT_EQ(mysql.Calls, 0);
}

} // namespace
