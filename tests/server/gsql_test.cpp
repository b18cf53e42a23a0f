// SPDX-License-Identifier: MIT
// The Field record readers, the row list and the user look-ups and updates.
#include "server/gqord.h"
#include "server/gsql.h"
#include "shell/gapp.h"
#include "shell/gprefs.h"
#include "tests/server/server_fixture.h"

#include <QDir>
#include <QFile>
#include <limits>

using namespace server::gSql;
using server::gQORDDatabase;
using server::SqlValue;

namespace {

// Checks the record helpers on plain byte arrays first, through tables of input and expected
// result, and then the look-ups, updates and row lists on a store opened by the fixture. Fields
// are separated by byte 0x04 and stay raw bytes throughout, so expectations are written as bytes
// and not as decoded text. The store tests count on the account admin with id 1 in a new store, so
// rows they add start at id 2. Refusals are provoked inside the database itself and judged by the
// return value, the log lines and the rows read back.
struct FieldCase {
    QByteArray record;
    // Counts from 1; the table also holds 0, -1 and numbers past the last field, which all expect
    // an empty result.
    int n;
    QByteArray field;
};

TEST(FieldRecord, FieldNumbersCountFromOne)
{
    // The literal is split because a hex escape swallows the hex digits after it: in one piece,
    // 04b would be the single byte 0x4B.
    const QByteArray ab("a\x04"
                        "b");
    // A missing field and an empty one look the same to the caller: field 3 of "a, b" and field 2
    // of "a, nothing, c" both give an empty array. The last row passes its lengths, as the literal
    // would otherwise end at the NUL.
    const FieldCase cases[] = {
        {ab, 1, "a"},
        {ab, 2, "b"},
        {ab, 0, ""},
        {ab, 3, ""},
        {ab, -1, ""},
        {"a\x04", 1, "a"},
        {"a\x04", 2, ""},
        {"\x04"
         "b",
         1, ""},
        {"\x04"
         "b",
         2, "b"},
        {"", 1, ""},
        {"", 4, ""},
        {"only", 1, "only"},
        {"a\x04\x04"
         "c",
         2, ""},
        {"a\x04\x04"
         "c",
         3, "c"},
        {"x=y\x04z", 1, "x=y"},
        // Fields are bytes: what is no UTF-8 stays as it is.
        {"caf\xE9\x04j\xF6rg\x04\xFF\xFE", 1, "caf\xE9"},
        {"caf\xE9\x04j\xF6rg\x04\xFF\xFE", 2, "j\xF6rg"},
        {"caf\xE9\x04j\xF6rg\x04\xFF\xFE", 3, "\xFF\xFE"},
        {QByteArray("n\0ul\x04z", 6), 1, QByteArray("n\0ul", 4)},
    };
    for (const FieldCase &c : cases) {
        EXPECT_EQ(RecordFieldString(c.record, c.n), c.field) << c.record.toHex().constData() << " #" << c.n;
        // The views are indexed with n - 1, so 0 and -1 would reach before the array.
        if (c.n < 1)
            continue;
        // The same field among the views of all fields up to it, and one after.
        QByteArrayView views[5];
        // The largest n in the table is 4, so the count passed is at most 5, the size of views. A
        // case with a larger n needs a larger array.
        RecordFieldViews(c.record, views, c.n + 1);
        EXPECT_EQ(views[c.n - 1], c.field) << c.record.toHex().constData() << " #" << c.n;
        // The slot after field n also covers reading past the end: for "only" and n = 1, views[1]
        // has to be empty like field 2.
        EXPECT_EQ(views[c.n], RecordFieldString(c.record, c.n + 1)) << c.record.toHex().constData() << " #" << c.n;
    }
    // Separators stand between fields and not at the ends, so the empty middle field shows as two
    // of them in a row.
    EXPECT_EQ(RecordJoin({"a", "", "c"}), QByteArray("a\x04\x04"
                                                     "c"));
    EXPECT_EQ(RecordJoin({"\xE9", "\xFF"}), QByteArray("\xE9\x04\xFF"));
}

TEST(FieldRecord, IntegerReaderTakesTheLeadingNumber)
{
    // The digits at the front decide and the rest is ignored, so 7.9 gives 7. Numbers beyond 32
    // bits stop at the nearest limit and do not wrap: 99999999999 gives 2147483647.
    const std::pair<QByteArray, qint32> cases[] = {
        {"", 0},
        {"12abc", 12},
        {"-3", -3},
        {"abc", 0},
        {"42", 42},
        {"7.9", 7},
        {"+5", 5},
        {"-", 0},
        {"0042", 42},
        {"99999999999", std::numeric_limits<qint32>::max()},
        {"-99999999999", std::numeric_limits<qint32>::min()},
        // The field must begin with the number: blanks before it make 0.
        {" 42", 0},
        {"\t42", 0},
        {"  -3", 0},
        {"- 3", 0},
        {"+-5", 0},
        {"42 ", 42},
        {"7\xE9", 7},
        {"\xE9"
         "7",
         0},
    };
    for (const auto &[text, value] : cases) {
        // Each text is read as the second field of a record and then on its own, which holds both
        // readers to the same rules.
        EXPECT_EQ(RecordFieldInteger("x\x04" + text, 2), value) << text.toStdString();
        EXPECT_EQ(FieldInteger(text), value) << text.toStdString();
    }
}

TEST(FieldRecord, DateReaderTakesTheSixPiecesAsTheyStand)
{
    const QByteArray record("id\x04"
                            "2009-03-04 05:06:07");
    const QDateTime d = RecordFieldDate(record, 2);
    EXPECT_EQ(d.date(), QDate(2009, 3, 4));
    EXPECT_EQ(d.time(), QTime(5, 6, 7));
    // The stored digits carry no zone. Read as local time, the same record would mean another
    // instant on another machine.
    EXPECT_EQ(d.timeSpec(), Qt::UTC) << "no time-zone shift";
    // Month 0 and day 0 form no calendar date, so the result is invalid, just as for a field that
    // is not there.
    EXPECT_FALSE(RecordFieldDate("0000-00-00 00:00:00", 1).isValid());
    EXPECT_FALSE(RecordFieldDate(QByteArray(), 3).isValid());
}

struct ValueCase {
    SqlValue value;
    QByteArray text;
};

TEST(FieldRecord, ValueTextsByKind)
{
    // Integers go out in plain decimal, while doubles get five decimals: 1.234567 is rounded to
    // 1.23457 and 0.0 keeps its zeros. NULL gives no bytes, so in a record it cannot be told from
    // an empty text.
    const ValueCase cases[] = {
        {SqlValue(42), "42"},
        {SqlValue(-7), "-7"},
        {SqlValue(qint64(1) << 40), "1099511627776"},
        {SqlValue(0.5), "0.50000"},
        {SqlValue(-2.25), "-2.25000"},
        {SqlValue(1.234567), "1.23457"},
        {SqlValue(12345678901.0), "12345678901.00000"},
        {SqlValue(0.0), "0.00000"},
        {SqlValue(), ""},
        {SqlValue("2009-03-04 05:06:07"), "2009-03-04 05:06:07"},
        {SqlValue(QString::fromUtf8("Zoë")), "Zo\xC3\xAB"},
    };
    for (const ValueCase &c : cases)
        EXPECT_EQ(RecordValueText(c.value), c.text) << c.text.toStdString();
}

TEST(FieldRecord, TextValuesGiveTheirStoredBytes)
{
    // Mostly texts that a round trip through QString could change: a leading byte order mark may
    // be dropped, and malformed sequences such as the cut one would come back as replacement
    // characters.
    const SqlValue values[] = {
        SqlValue(QByteArray()),
        SqlValue(QByteArray("plain ascii %34% \x04")),
        SqlValue(QByteArray("Zo\xC3\xAB \xF0\x9F\x98\x80")),
        SqlValue(QByteArray("nul\0inside", 10)),
        SqlValue(QByteArray("\xEF\xBB\xBF"
                            "starts with a byte order mark")),
        SqlValue(QByteArray("inner \xEF\xBB\xBF mark")),
        SqlValue(QByteArray("latin-1 caf\xE9")),
        SqlValue(QByteArray("cut \xE2\x82")),
        SqlValue(QByteArray("overlong \xC0\xAF and surrogate \xED\xA0\x80")),
        SqlValue(QByteArray("\xEF\xBF\xBE noncharacter, \xF4\x8F\xBF\xBF last")),
    };
    // The expectation is the value's own toUtf8, so this proves agreement of the two; the store
    // tests below compare with bytes written out.
    for (const SqlValue &v : values)
        EXPECT_EQ(RecordValueText(v), v.toUtf8()) << v.toUtf8().toHex().constData();
}

TEST(FieldRecord, RecordsInSetCountsRowsAndFailedQueriesAsNone)
{
    // nullopt is a query that failed, an empty SqlResult one that matched nothing. Both count 0,
    // so the count alone does not tell them apart.
    EXPECT_EQ(RecordsInSet(std::nullopt), 0);
    server::SqlResult three;
    three.rows = {{SqlValue(1)}, {SqlValue(2)}, {SqlValue(3)}};
    EXPECT_EQ(RecordsInSet(three), 3);
    EXPECT_EQ(RecordsInSet(server::SqlResult{}), 0);
}

// ---- on a real store

class GSqlTest : public servertest::ServerFixture {
protected:
    // Adds a user and commits, so the row does not hang on a transaction that a later call ends. A
    // null QVariant stores NULL as the name. A failed ASSERT leaves this helper but not the
    // calling test.
    void addUser(const QString &username, const QVariant &name = QString("N"))
    {
        ASSERT_TRUE(db().SQLExecute(
            "INSERT INTO qord1user (username, password, name) VALUES (?, ?, ?)",
            {username, server::gQORDEncrypt("pw"), name.isNull() ? SqlValue() : SqlValue(name.toString())}));
        ASSERT_TRUE(db().Commit());
    }
    // Makes the database refuse updates of users: the trigger aborts the statement with the text
    // "refused", which SQLite reports as constraint error 19. It fires per row, so an update that
    // matches no row still succeeds. It stays in the store, so set-up that updates users must come
    // first.
    void refuseUserUpdates()
    {
        ASSERT_TRUE(db().SQLExecute("CREATE TRIGGER refuse BEFORE UPDATE ON qord1user "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        ASSERT_TRUE(db().Commit());
    }
    QString column(const QString &col, const QString &username)
    {
        auto r = db().SQLSelect("SELECT " + col + " FROM qord1user WHERE username = ?", {username});
        return r && !r->rows.isEmpty() ? r->rows[0][0].toText() : QString("<none>");
    }
};

TEST_F(GSqlTest, UserLookUpsCompareUserNamesExactly)
{
    EXPECT_EQ(SQLSelect_UserID(db(), "admin"), 1);
    // Neither case nor trailing blanks are ignored, and the answer for no match is 0.
    EXPECT_EQ(SQLSelect_UserID(db(), "Admin"), 0);
    EXPECT_EQ(SQLSelect_UserID(db(), "admin "), 0);
    EXPECT_EQ(SQLSelect_UserID(db(), ""), 0);
    EXPECT_EQ(SQLSelect_UserUsername(db(), 1), "admin");
    EXPECT_EQ(SQLSelect_UserUsername(db(), 2), "");
    // The look-up hands out the password in its stored, encrypted form, so it is decrypted before
    // the comparison.
    EXPECT_EQ(server::gQORDDecrypt(SQLSelect_Password(db(), "admin")),
              std::optional<QString>(env.settings.defaultAccountPassword));
    EXPECT_EQ(SQLSelect_Password(db(), "nobody"), "");
}

TEST_F(GSqlTest, DuplicateUserNamesAnswerFromTheFirstRowAndUpdateBoth)
{
    // The store accepts a user name twice; after admin the two rows get ids 2 and 3.
    addUser("dup", "first");
    addUser("dup", "second");
    EXPECT_EQ(SQLSelect_UserID(db(), "dup"), 2);
    // The update matches by name, so it reaches both rows although the look-up answers with the
    // first.
    EXPECT_TRUE(SQLUpdate_UserContact(db(), "dup", "New", "n@example.org"));
    auto r = db().SQLSelect("SELECT name, emailaddress FROM qord1user WHERE username = ?", {"dup"});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rowCount(), 2);
    for (const auto &row : r->rows) {
        EXPECT_EQ(row[0].toText(), "New");
        EXPECT_EQ(row[1].toText(), "n@example.org");
    }
}

TEST_F(GSqlTest, UpdatesCommitAndStoreValuesUnchanged)
{
    // Encrypting is up to the caller: the update stores the text it is given, and the same string
    // is read back below.
    const QString stored = server::gQORDEncrypt("secret2");
    EXPECT_TRUE(SQLUpdate_UserPassword(db(), "admin", stored));
    EXPECT_FALSE(db().InTransaction()) << "a successful update commits";
    EXPECT_EQ(column("password", "admin"), stored);
    EXPECT_TRUE(SQLUpdate_UserPassword(db(), "nobody", stored)) << "no row is no failure";
}

TEST_F(GSqlTest, FailedUpdateLogsTheStatementWithoutItsValues)
{
    refuseUserUpdates();
    // Switched on after the set-up, so the lines counted below come from calls made after this
    // point.
    setDebugLog(true);
    const QString secret = server::gQORDEncrypt("topsecret");
    EXPECT_FALSE(SQLUpdate_UserPassword(db(), "admin", secret));
    EXPECT_FALSE(SQLUpdate_UserContact(db(), "admin", "Secret Name", "secret@example.org"));
    const QStringList lines = sqlLogLines();
    ASSERT_EQ(lines.size(), 2);
    // The line names the calling function, the error code, the trigger's text and the statement
    // with its placeholders unfilled. The time is compared literally too, so the test depends on
    // the clock standing at that moment.
    EXPECT_EQ(lines[0], "2009-03-04 05:06:07>   SQLUpdate_UserPassword, 19, refused, "
                        "sql=UPDATE qord1user SET password = ? WHERE username = ?");
    EXPECT_EQ(lines[1], "2009-03-04 05:06:07>   SQLUpdate_UserContact, 19, refused, "
                        "sql=UPDATE qord1user SET name = ?, emailaddress = ? WHERE username = ?");
    for (const QString &l : lines) {
        EXPECT_FALSE(l.contains(secret));
        EXPECT_FALSE(l.contains("Secret"));
        EXPECT_FALSE(l.contains("admin"));
    }
    EXPECT_EQ(server::gQORDDecrypt(column("password", "admin")),
              std::optional<QString>(env.settings.defaultAccountPassword));
}

TEST_F(GSqlTest, FailedCommitOfAnUpdateIsLoggedUnderItsName)
{
    // Here the UPDATE itself succeeds and the COMMIT after it fails. The log therefore shows
    // sql=COMMIT, but under the name of the update that asked for it.
    injectCommitFault("UPDATE", "qord1user");
    setDebugLog(true);
    const QString stored = server::gQORDEncrypt("secret2");
    EXPECT_FALSE(SQLUpdate_UserPassword(db(), "admin", stored));
    EXPECT_FALSE(db().InTransaction()) << "the failed commit leaves nothing pending";
    // Starts with nothing pending, so its failure comes from its own commit and not from rows the
    // first update left behind.
    EXPECT_FALSE(SQLUpdate_UserContact(db(), "admin", "New", "n@example.org"));
    const QStringList lines = sqlLogLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "2009-03-04 05:06:07>   SQLUpdate_UserPassword, 19, FOREIGN KEY constraint failed, sql=COMMIT");
    EXPECT_EQ(lines[1], "2009-03-04 05:06:07>   SQLUpdate_UserContact, 19, FOREIGN KEY constraint failed, sql=COMMIT");
    // Both updates had already run when their commits failed, so the old values show that the
    // changes were rolled back.
    EXPECT_EQ(server::gQORDDecrypt(column("password", "admin")),
              std::optional<QString>(env.settings.defaultAccountPassword));
    EXPECT_EQ(column("name", "admin"), "Administrator");
}

TEST_F(GSqlTest, UserNamesAreBytesComparedExactly)
{
    // Two Latin-1 names that would read alike as replaced UTF-8.
    ASSERT_TRUE(db().SQLExecute("INSERT INTO qord1user (username, name) VALUES (?, ?)",
                                {QByteArray("j\xF6rg"), QByteArray("J\xF6rg")}));
    ASSERT_TRUE(db().SQLExecute("INSERT INTO qord1user (username, name) VALUES (?, ?)",
                                {QByteArray("j\xFCrg"), QByteArray("J\xFCrg")}));
    ASSERT_TRUE(db().Commit());
    EXPECT_EQ(SQLSelect_UserID(db(), "j\xF6rg"), 2);
    EXPECT_EQ(SQLSelect_UserID(db(), "j\xFCrg"), 3);
    // EF BF BD is the replacement character in UTF-8. If stored names were decoded on the way to
    // the comparison, this search would find one of the rows above.
    EXPECT_EQ(SQLSelect_UserID(db(), "j\xEF\xBF\xBDrg"), 0);
    EXPECT_EQ(SQLSelect_UserUsername(db(), 2), QByteArray("j\xF6rg"));
    EXPECT_EQ(SQLSelect_UserUsername(db(), 3), QByteArray("j\xFCrg"));

    EXPECT_TRUE(SQLUpdate_UserContact(db(), "j\xFCrg", "M\xFCller", "\xFF@example.org"));
    auto r = db().SQLSelect("SELECT name, emailaddress FROM qord1user ORDER BY id");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rowCount(), 3);
    // Rows come in id order, so index 1 is id 2, which the update must leave alone, and index 2 is
    // id 3.
    EXPECT_EQ(r->rows[1][0].toUtf8(), QByteArray("J\xF6rg"));
    EXPECT_EQ(r->rows[2][0].toUtf8(), QByteArray("M\xFCller"));
    EXPECT_EQ(r->rows[2][1].toUtf8(), QByteArray("\xFF@example.org"));
}

TEST_F(GSqlTest, RecordSelectionFlattensRowsInOrder)
{
    addUser("bob", QVariant()); // NULL name
    // The old entry must vanish: the list is replaced and not appended to, which makes the size 2
    // and not 3.
    QByteArrayList rows{"old row"};
    RecordSelection(db(), rows, "SELECT id, name, username, smscredits FROM qord1user ORDER BY id");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], QByteArray("1\x04"
                                  "Administrator\x04"
                                  "admin\x04"
                                  "0"));
    // The NULL name leaves two separators side by side. The last column is empty as well and still
    // keeps the separator before it, so both records have four fields.
    EXPECT_EQ(rows[1], QByteArray("2\x04\x04"
                                  "bob\x04"));

    RecordSelection(db(), rows, "SELECT username FROM qord1user WHERE id = ?", {2});
    EXPECT_EQ(rows, QByteArrayList{"bob"}) << "one column, no separator";

    // Columns are written by the same rules as in RecordValueText: five decimals for the double,
    // nothing for NULL.
    RecordSelection(db(), rows, "SELECT 0.5, -7, 42, NULL, 'x'");
    EXPECT_EQ(rows, QByteArrayList{QByteArray("0.50000\x04-7\x04"
                                              "42\x04\x04"
                                              "x")});

    // Stored bytes that are no UTF-8 come back as they are.
    RecordSelection(db(), rows, "SELECT ?, ?", {QByteArray("caf\xE9"), QByteArray("\xFF\x00z", 3)});
    // The length is 8: four bytes up to E9, the separator, then FF, NUL and z.
    EXPECT_EQ(rows, QByteArrayList{QByteArray("caf\xE9\x04\xFF\x00z", 8)});
}

TEST_F(GSqlTest, RecordSelectionIsEmptyWithoutRowsOnFailureAndWithoutAStore)
{
    // Filled before each call, since an empty result must be a cleared list and not one left
    // untouched.
    QByteArrayList rows{"stale"};
    RecordSelection(db(), rows, "SELECT id FROM qord1user WHERE username = ?", {"nobody"});
    EXPECT_TRUE(rows.isEmpty());

    rows = {"stale"};
    setDebugLog(true);
    // The column does not exist, so the query fails, yet the caller sees the same empty list as
    // for no match.
    RecordSelection(db(), rows, "SELECT nosuch FROM qord1user");
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_TRUE(sqlLogLines().isEmpty()) << "queries are not logged";

    // Not opened, so the calls below meet a database without a store and must answer with their
    // empty results instead of failing hard.
    server::cQORDDatabase closed;
    rows = {"stale"};
    RecordSelection(closed, rows, "SELECT id FROM qord1user");
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_EQ(SQLSelect_UserID(closed, "admin"), 0);
    EXPECT_FALSE(SQLUpdate_UserPassword(closed, "admin", "x"));
}

} // namespace
