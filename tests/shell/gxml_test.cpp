// SPDX-License-Identifier: MIT
#include "shell/gxml.h"

#include "tests/support/temp_env.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>

using namespace shell;

namespace {

// Checks the conversions between text and booleans, integers and dates, and the dialogs that
// report XML failures. Most tests run a table of inputs through one conversion and print the input
// when a row fails; others write a value and read it back. The date tests share a fixture that
// changes the time zone of the whole process and puts it back afterwards. The report tests look at
// the dialogs recorded by the presenter of a temporary environment.
TEST(GXmlBoolean, ReadsOnlyTheFiveTrueTexts)
{
    struct Case {
        const char *text;
        bool expected;
    };
    // The match is exact: case counts and blanks are not trimmed, so "tRUE", "y" and " True" are
    // all false. Unknown text is simply false, with no error.
    const Case cases[] = {
        {"1", true},     {"Y", true},      {"True", true},   {"true", true},   {"TRUE", true},
        {"", false},     {"False", false}, {"0", false},     {"N", false},     {"yes", false},
        {"tRUE", false}, {"y", false},     {" True", false}, {"True ", false}, {"11", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gXmlToBoolean(QString::fromLatin1(c.text)), c.expected) << '"' << c.text << '"';
}

TEST(GXmlBoolean, WritesTrueFalseAndYN)
{
    EXPECT_EQ(gXmlFromBoolean(true), "True");
    EXPECT_EQ(gXmlFromBoolean(false), "False");
    EXPECT_EQ(gXmlBoolean2YN(true), "Y");
    EXPECT_EQ(gXmlBoolean2YN(false), "N");
    // "Y" is one of the five true texts, so the Y/N form can be read back by the same function as
    // "True" and "False".
    EXPECT_TRUE(gXmlToBoolean(gXmlBoolean2YN(true)));
    EXPECT_FALSE(gXmlToBoolean(gXmlBoolean2YN(false)));
}

TEST(GXmlInteger, ReadsTheLeadingNumber)
{
    constexpr qint32 max = std::numeric_limits<qint32>::max();
    constexpr qint32 min = std::numeric_limits<qint32>::min();
    struct Case {
        const char *text;
        qint32 expected;
    };
    const Case cases[] = {
        {"12330", 12330},
        {"-5", -5},
        {"80x", 80},
        {"", 0},
        {"abc", 0},
        {"0", 0},
        {"0042", 42},
        {"  42", 42},
        {"\t7", 7},
        {"+7", 7},
        {"-", 0},
        {"--5", 0},
        {"12.7", 12},
        {"1e3", 1},
        {"x12", 0},
        {"2147483647", max},
        {"-2147483648", min},
        {"2147483648", max},
        {"-2147483649", min},
        {"99999999999999999999999999999999999999", max},
        {"-99999999999999999999999999999999999999", min},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(gXmlToInteger(QString::fromLatin1(c.text)), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(gXmlToInteger(QByteArrayView(c.text)), c.expected) << '"' << c.text << '"';
    }
}

TEST(GXmlInteger, WritesPlainDecimal)
{
    EXPECT_EQ(gXmlFromInteger(0), "0");
    EXPECT_EQ(gXmlFromInteger(-1), "-1");
    EXPECT_EQ(gXmlFromInteger(12330), "12330");
    // The minimum has no positive counterpart in 32 bits, so a writer that negates the value first
    // would fail here.
    EXPECT_EQ(gXmlFromInteger(std::numeric_limits<qint32>::min()), "-2147483648");
    for (qint32 v : {0, 1, -1, 80, 65535, std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::min()})
        EXPECT_EQ(gXmlToInteger(gXmlFromInteger(v)), v);
}

// Runs a test body under a time zone with daylight-saving time, so that any
// use of the local zone in the date arithmetic would show.
class GXmlDate : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *old = std::getenv("TZ");
        m_hadTz = old != nullptr;
        // Copied before TZ is changed, because the pointer from getenv may no longer be valid
        // after that.
        if (old)
            m_oldTz = old;
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library read TZ again.
        tzset();
    }
    void TearDown() override
    {
        if (m_hadTz)
            qputenv("TZ", m_oldTz);
        else
            qunsetenv("TZ");
        // Without this the C library could keep using the Berlin rules in later tests.
        tzset();
    }

private:
    // Tells an unset TZ from one set to empty text, which m_oldTz alone could not do.
    bool m_hadTz = false;
    QByteArray m_oldTz;
};

TEST_F(GXmlDate, RoundTripsAndMovesBySeconds)
{
    const QDateTime d = gXmlToDate("2008-02-15 10:00:00");
    EXPECT_EQ(gXmlFromDate(d), "2008-02-15 10:00:00");
    EXPECT_EQ(gXmlFromDate(gXmlDateAddSeconds(d, -3600)), "2008-02-15 09:00:00");
}

TEST_F(GXmlDate, ReadsFieldsAtFixedPositionsWithCarry)
{
    struct Case {
        const char *text;
        const char *written;
    };
    // Fields out of range carry over instead of failing. Day 0 is the last day of the month
    // before, so 2008-03-00 becomes 29 February in that leap year, and 30 February becomes 1
    // March. In the last row, month 99 is eight years and three months, which leads to the year
    // 10007 and so to the no-date text.
    const Case cases[] = {
        {"2008-02-15", "2008-02-15 00:00:00"}, // time part missing
        {"2008-02-15 10", "2008-02-15 10:00:00"},
        {"2008-13-01 00:00:00", "2009-01-01 00:00:00"}, // month 13
        {"2008-03-00 00:00:00", "2008-02-29 00:00:00"}, // day 0
        {"2008-02-30 12:00:00", "2008-03-01 12:00:00"},
        {"2008-12-31 24:00:00", "2009-01-01 00:00:00"},
        {"2008-01-01 00:00:60", "2008-01-01 00:01:00"},
        {"2008-00-10 00:00:00", "2007-12-10 00:00:00"}, // month 0
        {"2008/02/15T10.20.30", "2008-02-15 10:20:30"}, // separators are not read
        {"0000-00-00 00:00:00", "0000-00-00 00:00:00"}, // no date stays no date
        {"", "0000-00-00 00:00:00"},
        {"garbage text here!!", "0000-00-00 00:00:00"},
        {"0001-01-01 00:00:00", "0001-01-01 00:00:00"},
        {"9999-12-31 23:59:59", "9999-12-31 23:59:59"},
        {"9999-99-99 99:99:99", "0000-00-00 00:00:00"}, // beyond year 9999
    };
    for (const Case &c : cases)
        EXPECT_EQ(gXmlFromDate(gXmlToDate(QString::fromLatin1(c.text))), QString::fromLatin1(c.written)) << c.text;
}

TEST_F(GXmlDate, DaylightSavingRulesDoNotApply)
{
    // 02:30 on 29 March 2009 does not exist in Berlin local time.
    EXPECT_EQ(gXmlFromDate(gXmlToDate("2009-03-29 02:30:00")), "2009-03-29 02:30:00");
    // Arithmetic in Berlin time would skip the missing hour and give 03:30.
    EXPECT_EQ(gXmlShiftDateText("2009-03-29 01:30:00", 3600), "2009-03-29 02:30:00");
    // 02:30 on 25 October 2009 exists twice there.
    EXPECT_EQ(gXmlShiftDateText("2009-10-25 01:30:00", 7200), "2009-10-25 03:30:00");
    // In Berlin time the repeated hour would use up one of the two hours, and both shifts would
    // end at 02:30.
    EXPECT_EQ(gXmlShiftDateText("2009-10-25 03:30:00", -7200), "2009-10-25 01:30:00");
}

TEST_F(GXmlDate, ShiftsTextsButNeverTheNoDateTexts)
{
    struct Case {
        const char *text;
        qint64 seconds;
        const char *expected;
    };
    // A no-date text comes back exactly as given: empty stays empty and is not turned into the
    // zero date, whatever the shift. The two February rows show the leap year, with 29 February
    // present in 2008 and absent in 2009.
    const Case cases[] = {
        {"", 3600, ""},
        {"0000-00-00 00:00:00", -7200, "0000-00-00 00:00:00"},
        {"2008-02-15 10:00:00", -3600, "2008-02-15 09:00:00"},
        {"2008-12-31 23:30:00", 3600, "2009-01-01 00:30:00"},
        {"2008-02-28 23:00:00", 3600, "2008-02-29 00:00:00"},
        {"2009-03-01 00:00:00", -1, "2009-02-28 23:59:59"},
        {"2008-02-15 10:00:00", 0, "2008-02-15 10:00:00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gXmlShiftDateText(QString::fromLatin1(c.text), c.seconds), QString::fromLatin1(c.expected))
            << c.text << " " << c.seconds;
    EXPECT_TRUE(gXmlIsNoDate(""));
    EXPECT_TRUE(gXmlIsNoDate("0000-00-00 00:00:00"));
    EXPECT_FALSE(gXmlIsNoDate("2008-02-15 10:00:00"));
}

TEST_F(GXmlDate, WritesTheFieldsOfAnyTimeSpec)
{
    const QDate day(2008, 2, 15);
    const QTime time(10, 5, 9);
    EXPECT_EQ(gXmlFromDate(QDateTime(day, time, Qt::LocalTime)), "2008-02-15 10:05:09");
    EXPECT_EQ(gXmlFromDate(QDateTime(day, time, Qt::UTC)), "2008-02-15 10:05:09");
    // The fields are written as they stand, with no conversion; in UTC this moment would read
    // 15:05:09.
    EXPECT_EQ(gXmlFromDate(QDateTime(day, time, Qt::OffsetFromUTC, -5 * 3600)), "2008-02-15 10:05:09");
    EXPECT_EQ(gXmlFromDate(gXmlWallClock(QDateTime(day, time, Qt::LocalTime))), "2008-02-15 10:05:09");
    // An invalid QDateTime is written as the no-date text.
    EXPECT_EQ(gXmlFromDate(QDateTime()), "0000-00-00 00:00:00");
}

TEST_F(GXmlDate, TextOrderIsTimeOrder)
{
    // Text order works because the fields run from year to second at fixed width. The year 0999
    // needs its leading zero: "999-" would sort after "2008-".
    const char *ordered[] = {"0999-12-31 23:59:59", "2008-02-15 09:59:59", "2008-02-15 10:00:00", "2008-10-01 00:00:00",
                             "2009-01-01 00:00:00"};
    // Comparing neighbours is enough, since the order of the whole list follows from them.
    for (size_t i = 1; i < std::size(ordered); ++i) {
        const QString a = gXmlFromDate(gXmlToDate(ordered[i - 1]));
        const QString b = gXmlFromDate(gXmlToDate(ordered[i]));
        EXPECT_LT(a, b);
        EXPECT_LT(gXmlToDate(a), gXmlToDate(b));
    }
}

class GXmlReporter : public testsupport::TempEnvTest {};

TEST_F(GXmlReporter, ShowsOneCautionDialogPerKind)
{
    struct Case {
        XmlFailure failure;
        const char *message;
    };
    // The message is built from the kind of failure, its code with the sign kept, and the name
    // passed by the caller. The failure's own text is not part of it.
    const Case cases[] = {
        {XmlException{2, "not well-formed"}, "XmlException Error 2 gWinCoordLoad"},
        {XmlDomException{5, "bad name"}, "XmlDomException Error 5 gWinCoordLoad"},
        {XmlReaderException{-3, "reader"}, "XmlReaderException Error -3 gWinCoordLoad"},
    };
    for (const Case &c : cases) {
        // Emptied on each pass, so that the size check counts only the dialog of this case.
        env.presenter.shown.clear();
        gXmlReport(c.failure, "gWinCoordLoad");
        // Must be fatal, because front() on an empty list is undefined.
        ASSERT_EQ(env.presenter.shown.size(), 1);
        const platform::ModalBox &box = env.presenter.shown.front();
        EXPECT_EQ(box.message, QString::fromLatin1(c.message));
        EXPECT_EQ(box.icon, platform::ModalBox::Icon::Caution);
        EXPECT_EQ(box.buttons, QStringList{"OK"});
        EXPECT_EQ(box.defaultButton, 0);
        EXPECT_TRUE(box.title.isEmpty());
    }
}

TEST_F(GXmlReporter, ExplanationIsTheFailureMessage)
{
    // Calls the function for one kind directly, without gXmlReport; the message has the same form,
    // and the failure's text goes into the separate explanation field.
    gXmlDomException(XmlDomException{5, "Not a valid element name"}, "gWinCoordSave");
    ASSERT_EQ(env.presenter.shown.size(), 1);
    EXPECT_EQ(env.presenter.shown.front().message, "XmlDomException Error 5 gWinCoordSave");
    EXPECT_EQ(env.presenter.shown.front().explanation, "Not a valid element name");
}

} // namespace
