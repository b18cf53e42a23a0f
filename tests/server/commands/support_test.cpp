// SPDX-License-Identifier: MIT
// The commands' shared text forms: the date conversions give exactly the
// texts of the shell's reading, moving and writing of Date-time texts, on the
// short way for well-formed texts as on the long way for everything else;
// the id forms of the answer lines.
#include "platform/codec.h"
#include "server/commands/command_support.h"
#include "shell/gxml.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <limits>

namespace {

using namespace server::commands;

// The long way as reference: the shell reads the text, moves the date and writes it back. The
// tests hold StoredDateToClient against this result, so a short cut there may never show in the
// text.
QString ShellShifted(const QString &text, qint64 seconds)
{
    return shell::gXmlFromDate(shell::gXmlDateAddSeconds(shell::gXmlToDate(text), seconds));
}

// Well-formed texts at leap days and at both ends of the years 1 to 9999 come first, then texts
// that a strict reader of digits would trip over. The ends matter together with kShifts:
// "9999-12-31 20:00:00" moved by 19800 seconds (5:30 hours) passes into year 10000, and
// "0001-01-01 05:00:00" moved by -43200 falls before year 1.
const char *const kTexts[] = {
    "2009-03-04 05:06:07", "2009-12-31 23:59:59",       "2010-01-01 00:00:00",
    "2008-02-29 12:00:00", "2000-02-29 23:30:00",       "1900-02-28 23:59:59",
    "2100-02-28 22:00:00", "0001-01-01 00:00:00",       "0001-01-01 05:00:00",
    "9999-12-31 23:59:59", "9999-12-31 20:00:00",       "1970-01-01 00:00:00",
    "1969-12-31 23:59:59", "0000-00-00 00:00:00",       "",
    "2009-13-01 00:00:00", "2009-02-30 10:00:00",       "2009-01-00 10:00:00",
    "2009-01-01 24:00:00", "2009-01-01 23:60:61",       "2009-1-1 1:2:3",
    "2009-03-04",          "2009-03-04 05:06:07 extra", " 2009-03-04 05:06:07",
    "2009/03/04 05:06:07", "abcd-ef-gh ij:kl:mn",       "+009-03-04 05:06:07",
    "2009-03-04T05:06:07", "٢٠٠٩-03-04 05:06:07",
};
// Seconds, and all of them fit in 32 bits, so the casts to qint32 in the tests lose nothing. The
// last entry is -2147483648, the smallest qint32.
const qint64 kShifts[] = {0,
                          1,
                          -1,
                          3600,
                          -3600,
                          19800,
                          -43200,
                          50400,
                          86400,
                          -86400,
                          7 * 86400,
                          400 * 86400,
                          -400 * 86400,
                          qint64(2147483647),
                          qint64(-2147483647) - 1};

TEST(CommandDates, ShiftsGiveTheShellsTexts)
{
    for (const char *t : kTexts) {
        const QString text = QString::fromUtf8(t);
        for (const qint64 shift : kShifts) {
            SCOPED_TRACE(std::string(t) + " moved " + std::to_string(shift));
            const qint32 offset = qint32(shift);
            EXPECT_EQ(StoredDateToClient(text, offset), ShellShifted(text, offset));
            // Client to UTC goes the other way, so the offset is negated. It is widened to qint64
            // first, because the negative of -2147483648 does not fit in 32 bits.
            EXPECT_EQ(ClientDateToUTC(text, offset), shell::gXmlShiftDateText(text, -qint64(offset)));
        }
        // Rewriting takes no offset, so once per text is enough: read and written back without a
        // move, which also brings malformed texts to the shell's form.
        EXPECT_EQ(StoredDateRewritten(text), shell::gXmlFromDate(shell::gXmlToDate(text))) << t;
    }
}

TEST(CommandDates, RandomDatesAndOffsetsGiveTheShellsTexts)
{
    // The fixed seed gives the same dates and offsets in every run, so a failure can be repeated.
    QRandomGenerator random(20090304);
    for (int i = 0; i < 20000; ++i) {
        const int year = random.bounded(1, 10000);
        // bounded() leaves out its upper end: years run from 1 to 9999 and 0 to 365 days are
        // added. In a year of 365 days the last value lands on 1 January of the next, so year 9999
        // can reach 10000-01-01.
        const QDate day = QDate(year, 1, 1).addDays(random.bounded(0, 366));
        const QDateTime at(day, QTime::fromMSecsSinceStartOfDay(random.bounded(0, 86400) * 1000), Qt::UTC);
        const QString text = shell::gXmlFromDate(at);
        // Up to 56 hours either way, four times the 14 hours of the largest zone shift in kShifts,
        // so that a move often crosses more than one midnight.
        const qint32 offset = qint32(random.bounded(-50400 * 4, 50400 * 4));
        // ASSERT rather than EXPECT: the first mismatch ends the test instead of reporting
        // thousands.
        ASSERT_EQ(StoredDateToClient(text, offset), ShellShifted(text, offset)) << text.toStdString() << " " << offset;
        ASSERT_EQ(DateText(at), text);
    }
}

// The byte forms read a stored text one byte per character, as DateField
// does, and give the same texts as bytes: the texts above as stored (UTF-8,
// so the non-ASCII digits are no digits here), some bytes that are no UTF-8,
// and random dates.
TEST(CommandDates, ByteFormsGiveTheTextsOfTheQStringForms)
{
    QList<QByteArray> texts;
    for (const char *t : kTexts)
        texts.append(QByteArray(t));
    texts.append(QByteArray("2009-03-04 05:06:0\xB7"));
    // The literal is split because a hex escape takes every hex digit that follows: unsplit,
    // "\xFE" would swallow the "09" of the year.
    texts.append(QByteArray("\xFF\xFE"
                            "09-03-04 05:06:07"));
    // The length 19 (10 + 1 + 8) is given because the zero byte in the middle would otherwise end
    // the text after the date.
    texts.append(QByteArray("2009-03-04\x00"
                            "05:06:07",
                            19));
    QRandomGenerator random(20090305);
    for (int i = 0; i < 2000; ++i) {
        const QDate day = QDate(random.bounded(1, 10000), 1, 1).addDays(random.bounded(0, 366));
        texts.append(shell::gXmlFromDate(
                         QDateTime(day, QTime::fromMSecsSinceStartOfDay(random.bounded(0, 86400) * 1000), Qt::UTC))
                         .toLatin1());
    }
    for (const QByteArray &bytes : texts) {
        // The same bytes as a QString, one character for each byte. The QString forms work on this
        // text, and toLatin1() brings their results back to bytes for the comparison.
        const QString text = DateField(bytes);
        for (const qint64 shift : kShifts) {
            SCOPED_TRACE(bytes.toStdString() + " moved " + std::to_string(shift));
            const qint32 offset = qint32(shift);
            const QByteArray toClient = StoredDateToClient(QByteArrayView(bytes), offset);
            EXPECT_EQ(toClient, StoredDateToClient(text, offset).toLatin1());
            // The third form writes into the caller's buffer. The result is compared over exactly
            // kDateTextSize bytes, so nothing here relies on a closing zero.
            char written[kDateTextSize];
            StoredDateToClient(QByteArrayView(bytes), offset, written);
            EXPECT_EQ(QByteArray(written, kDateTextSize), toClient);
            EXPECT_EQ(ClientDateToUTC(QByteArrayView(bytes), offset), ClientDateToUTC(text, offset).toLatin1());
        }
        EXPECT_EQ(StoredDateRewritten(QByteArrayView(bytes)), StoredDateRewritten(text).toLatin1());
    }
}

TEST(CommandDates, DateTextWritesTheShellsText)
{
    // Besides ordinary dates: an invalid one, years of fewer than four digits, the first moment of
    // year 10000, and the second before year 1, which is in year -1 because QDate has no year 0.
    const QDateTime cases[] = {
        QDateTime(),
        QDateTime(QDate(2009, 3, 4), QTime(5, 6, 7), Qt::UTC),
        QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC),
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(-1, 12, 31), QTime(23, 59, 59), Qt::UTC),
        QDateTime(QDate(42, 6, 7), QTime(8, 9, 10), Qt::UTC),
    };
    for (const QDateTime &d : cases)
        EXPECT_EQ(DateText(d), shell::gXmlFromDate(d)) << d.toString().toStdString();
}

TEST(CommandIds, NoteIdFormsHaveTheirWidths)
{
    struct Case {
        qint64 id;
        const char *id15;
        const char *id13;
    };
    // The widths are minimums, not limits. id15 is padded to 15 characters; id13 is a fixed "0"
    // before the id padded to 12, so the 15 digits of 999999999999999 give 16 characters. A minus
    // sign counts towards the width and stands before the zeros: -5 gives "-00000000000005" and
    // "0-00000000005".
    const Case cases[] = {
        {0, "000000000000000", "0000000000000"},
        {7, "000000000000007", "0000000000007"},
        {42, "000000000000042", "0000000000042"},
        {123456789012, "000123456789012", "0123456789012"},
        {999999999999999, "999999999999999", "0999999999999999"},
        {1234567890123456, "1234567890123456", "01234567890123456"},
        {-5, "-00000000000005", "0-00000000005"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(NoteId15(c.id), QString::fromLatin1(c.id15)) << c.id;
        EXPECT_EQ(NoteId13(c.id), QString::fromLatin1(c.id13)) << c.id;
        EXPECT_EQ(NoteId15(c.id), QStringLiteral("%1").arg(c.id, 15, 10, QLatin1Char('0'))) << c.id;
    }
}

TEST(CommandIds, AppendedIdsAreTheTextForms)
{
    // The two limits need the most room: the smallest qint64 takes 20 characters with its sign,
    // and its absolute value does not fit in a qint64.
    for (const qint64 id :
         {qint64(0), qint64(7), qint64(123456789012), qint64(999999999999999), qint64(1234567890123456), qint64(-5),
          std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()}) {
        // The line starts with a byte of its own to show that the id is added behind it and does
        // not replace it.
        QByteArray line("x");
        AppendNoteId15(line, id);
        EXPECT_EQ(line, "x" + NoteId15(id).toLatin1()) << id;
        char written[kNoteIdRoom];
        // WriteNoteId15 returns the number of bytes it wrote. QByteArray copies them only after
        // its arguments are evaluated, so the buffer is filled by then.
        EXPECT_EQ(QByteArray(written, WriteNoteId15(id, written)), NoteId15(id).toLatin1()) << id;
        EXPECT_EQ(NoteId15(id), QStringLiteral("%1").arg(id, 15, 10, QLatin1Char('0'))) << id;
        line = "y";
        AppendNoteId13(line, id);
        EXPECT_EQ(line, "y" + NoteId13(id).toLatin1()) << id;
    }
}

} // namespace

namespace {

// The system-note test reads the first bytes only, and gives what a whole
// lenient decoding's first byte gives for every kind of text.
TEST(SystemNoteText, FirstByteAsTheLenientDecoderReadsIt)
{
    struct Case {
        QByteArray field;
        bool system;
    };
    // "@" is 64, in bits 01000000. Its first six bits, 010000, are 16, the letter Q; the next two
    // are 00, so the second letter must have a value from 0 (A) to 15 (P). Q as second letter is
    // 16 and gives 01000001, "A".
    const Case cases[] = {
        {QByteArray("@DELIVERYREPORT").toBase64(), true},
        {QByteArray("@").toBase64(), true},
        {"QA", true},        // no padding
        {"Q", false},        // one letter gives no byte
        {"QP==", true},      // the highest second letter that still gives "@"
        {"QQ==", false},     // "A"
        {"  \n Q\tA", true}, // white space skipped
        {"=Q=A", true},      // so is padding, wherever it stands
        {"-_Q*A", true},     // and what is not of the alphabet
        {"P/", false},       // "?"
        {QByteArray("x@").toBase64(), false},
        {"", false},
        {"@", false}, // not Base64 at all
        {QByteArray("@AA").toBase64() + QByteArray(100000, 'Q'), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field.left(40).constData());
        const QByteArray decoded = platform::base64DecodeLenient(c.field);
        // Checks the table against the full decoder first, so that a wrong expectation is told
        // apart from a wrong IsSystemNoteText.
        EXPECT_EQ(!decoded.isEmpty() && decoded.front() == '@', c.system) << "the case itself";
        EXPECT_EQ(IsSystemNoteText(c.field), c.system);
    }
    // Every pair of bytes agrees with the whole decoding.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            // The two letters A step in when a or b is skipped: "*Q" and "Q*" both leave "QAA",
            // which begins with "@". The size is given below because a and b can be zero bytes.
            const char bytes[] = {char(a), char(b), 'A', 'A'};
            const QByteArray field(bytes, 4);
            const QByteArray decoded = platform::base64DecodeLenient(field);
            ASSERT_EQ(IsSystemNoteText(field), !decoded.isEmpty() && decoded.front() == '@') << a << " " << b;
        }
    }
}

} // namespace
