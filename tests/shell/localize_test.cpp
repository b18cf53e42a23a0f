// SPDX-License-Identifier: MIT
#include "shell/gapp.h"
#include "shell/gprefs.h"
#include "shell/strings_table.h"

#include "platform/folders.h"
#include "tests/support/temp_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace shell;
using platform::Folder;

using testsupport::readFile;
using testsupport::writeFile;

namespace {

const QStringList kShippedKeys = {
    "OK",
    "Bonjour registering failed",
    "The minimum requirements using this protocol are OS X 10.2 and a connection to a local network.",
    "ID",
    "Username",
    "Version",
    "About",
    "Agreement",
    "No items",
    "^0 item",
    "^0 items",
    "Cannot listen on port ^0: ^1",
    "Listening",
    "Database: open",
    "Database: not open",
    "Server: listening",
    "Server: not listening",
    "Activity: clients connected",
    "Activity: no clients",
    "Activity: not listening",
    "Add account",
    "Remove account",
    "Name",
    "Password",
    "Emailaddress",
    "Port",
};

TEST(StringsTable, ParsesEntriesCommentsAndEscapes)
{
    // The text opens with a UTF-8 byte order mark and a comment that holds something shaped like
    // an entry; a parser that stumbles over either would lose or invent keys. The last string is
    // split after \x9F because a hex escape takes all hex digits that follow and would swallow the
    // "e".
    const QByteArray text = "\xEF\xBB\xBF/* comment \"x\" = \"y\"; */\n"
                            "\"plain\" = \"Plain text\";\n"
                            "// line comment\n"
                            "\"quote\"=\"say \\\"hi\\\"\";\n"
                            "\"backslash\" = \"a\\\\b\";\n"
                            "\"keep\" = \"one\\ntwo\\bthree\\x\";\n"
                            "\"empty\" = \"\";\n"
                            "\"broken\" = \"no end;\n"
                            "\"after\" = \"still read\";\n"
                            "\"twice\" = \"first\"; \"twice\" = \"second\";\n"
                            "  \"spread\"\n  =\n  \"over lines\"  ;\n"
                            "\"umlaut\" = \"Gr\xC3\xBC\xC3\x9F"
                            "e\";\n";
    const QHash<QString, QString> t = parseStringsTable(text);
    EXPECT_EQ(t.value("plain"), "Plain text");
    EXPECT_EQ(t.value("quote"), "say \"hi\"");
    EXPECT_EQ(t.value("backslash"), "a\\b");
    // Parsing undoes just the escaped quote and the escaped backslash. \n, \b and the unknown \x
    // keep both characters, since gAppLocalizeGet turns the first two into control characters
    // later.
    EXPECT_EQ(t.value("keep"), "one\\ntwo\\bthree\\x");
    // The key is checked on its own because value() gives a null string for a missing key, and
    // that also compares equal to "".
    EXPECT_TRUE(t.contains("empty"));
    EXPECT_EQ(t.value("empty"), "");
    // A string still open at the end of its line drops that entry, and reading resumes on the next
    // line, so "after" survives.
    EXPECT_FALSE(t.contains("broken"));
    EXPECT_EQ(t.value("after"), "still read");
    EXPECT_EQ(t.value("twice"), "second");
    EXPECT_EQ(t.value("spread"), "over lines");
    EXPECT_EQ(t.value("umlaut"), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                                   "e"));
    // "x" stands in the leading comment alone, so finding it would mean comments are read as
    // entries.
    EXPECT_FALSE(t.contains("x"));
}

TEST(StringsTable, GarbageGivesNoEntryAndSparesTheNextLine)
{
    // Whole tables are compared, so a stray extra entry fails a case just as a missing one does.
    struct Case {
        QByteArray text;
        QHash<QString, QString> expected;
    };
    const QHash<QString, QString> none;
    const QHash<QString, QString> next{{"next", "read"}};
    const QByteArray nextLine = "\n\"next\" = \"read\";\n";
    // Most garbage comes twice: alone, where nothing may result, and followed by a good line,
    // where exactly that line must be read. The sample with a zero byte needs its length given, as
    // a QByteArray made from a plain C string would stop at the zero.
    const Case cases[] = {
        {"", none},
        {"\"", none},
        {"\"a\" =", none},
        {"= = ;", none},
        {"\"a\" \"b\";", none},
        {QByteArray("\xFF\xFE\x00", 3), none},
        {"\"a\" =" + nextLine, next},
        {"= = ;" + nextLine, next},
        {"\"a\" \"b\";" + nextLine, next},
        {"\"a\" = \"b\"" + nextLine, next}, // no ";"
        {QByteArray("\xFF\xFE\x00", 3) + nextLine, next},
        // An unterminated comment runs to the end of the text.
        {"/* open", none},
        {"/* open" + nextLine, none},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseStringsTable(c.text), c.expected) << c.text.toStdString();
}

// Look-ups against the tables the build ships.
class ShippedTable : public testsupport::TempEnvTest {
protected:
    // Resetting on both sides keeps tables of an earlier test out of this one and the shipped
    // tables out of the next.
    void SetUp() override { gAppLocalizeReset(); }
    void TearDown() override { gAppLocalizeReset(); }
};

TEST_F(ShippedTable, EveryKeyIsTranslatedInEveryTable)
{
    const QString resources = platform::folder(Folder::Resources);
    for (const char *lang : {"Base", "en"}) {
        // The files are parsed directly here because gAppLocalizeGet answers a missing key with
        // the key itself, which would hide a gap. value() is empty for a missing and for an empty
        // entry, so one check covers both.
        const QHash<QString, QString> t =
            parseStringsTable(readFile(resources + "/" + lang + ".lproj/localizable.strings"));
        for (const QString &key : kShippedKeys)
            EXPECT_FALSE(t.value(key).isEmpty()) << lang << ": " << key.toStdString();
    }
    gAppLocalize();
    for (const QString &key : kShippedKeys)
        EXPECT_FALSE(gAppLocalizeGet(key, "localizable").isEmpty()) << key.toStdString();
}

// The English values say what holds here; where they differ from their keys
// a look-up can be told from the key itself.
TEST_F(ShippedTable, EnglishValuesNameThisPlatform)
{
    gAppLocalize();
    // Index 2 is the long requirements notice; reordering kShippedKeys would point this test at
    // another text.
    const QString notice = gAppLocalizeGet(kShippedKeys[2], "localizable");
    EXPECT_TRUE(notice.contains("Avahi")) << notice.toStdString();
    EXPECT_FALSE(notice.contains("OS X")) << notice.toStdString();
    // An untranslated key comes back unchanged, so a different text proves that the table
    // answered.
    EXPECT_NE(gAppLocalizeGet("Bonjour registering failed", "localizable"), "Bonjour registering failed");
    // The look-up leaves the ^0 placeholder in the text; filling in the number is not its job.
    EXPECT_EQ(gAppLocalizeGet("^0 items", "localizable"), "^0 accounts");
    EXPECT_EQ(gAppLocalizeGet("No items", "localizable"), "No accounts");
}

// Look-ups against a table of our own in a private Resources folder.
class LocalizeGet : public testsupport::TempEnvTest {
protected:
    void SetUp() override
    {
        // The override has to stand before the reset and the first look-up, so that tables are
        // then taken from this folder and not from the shipped one.
        platform::setFolderOverride(Folder::Resources, env.path("Resources"));
        writeFile(env.path("Resources/Base.lproj/localizable.strings"), "\"hello\" = \"Hello\";\n"
                                                                        "\"empty\" = \"\";\n"
                                                                        "\"nl\" = \"one\\ntwo\";\n"
                                                                        "\"bs\" = \"a\\bb\";\n"
                                                                        "\"both\" = \"\\b\\n\\n\\b\";\n"
                                                                        "\"lone\" = \"a\\\\ b\\x c\\\\\";\n"
                                                                        "\"override\" = \"base\";\n");
        gAppLocalizeReset();
        // An empty entry is logged only if the preferences say so, and the tests can switch that
        // on only once the preferences exist.
        gPrefInit();
    }
    void TearDown() override
    {
        gPrefRelease();
        gAppLocalizeReset();
    }
    // The day in the name comes from the fixture's clock, which makes the path predictable.
    QString logPath() const { return env.path("Log/VornelSubServer DebugLog 2009-03-04.txt"); }
};

TEST_F(LocalizeGet, ReplacesEscapesAfterTheLookUp)
{
    struct Case {
        const char *key;
        QString expected;
    };
    const QChar cr(13), dc4(20);
    // Replacement goes character by character: "both" holds \b\n\n\b and becomes 20, 13, 13, 20.
    // In "lone" the parser has already reduced each double backslash to one; a backslash before a
    // space, before x or at the end of the text is left as it is.
    const Case cases[] = {
        {"hello", "Hello"},
        {"nl", QString("one") + cr + "two"},
        {"bs", QString("a") + dc4 + "b"},
        {"both", QString(dc4) + cr + cr + dc4},
        {"lone", "a\\ b\\x c\\"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gAppLocalizeGet(c.key, "localizable"), c.expected) << c.key;
}

TEST_F(LocalizeGet, MissingKeyGivesTheKeyAndLogsNothing)
{
    // Logging is switched on so that the missing Log folder at the end proves silence and not
    // merely a disabled log.
    gPref().SetDebugLog(true);
    EXPECT_EQ(gAppLocalizeGet("not there", "localizable"), "not there");
    EXPECT_EQ(gAppLocalizeGet("", "localizable"), "");
    // "hello" exists in the other table as "Hello", so the lower-case answer shows that an unknown
    // table falls back to the key.
    EXPECT_EQ(gAppLocalizeGet("hello", "no such table"), "hello");
    // The key of a missing entry still gets its escapes replaced.
    EXPECT_EQ(gAppLocalizeGet("a\\nb", "localizable"), QString("a") + QChar(13) + "b");
    EXPECT_FALSE(QFileInfo::exists(env.path("Log")));
}

TEST_F(LocalizeGet, EmptyEntryGivesTheKeyAndIsLogged)
{
    gPref().SetDebugLog(true);
    EXPECT_EQ(gAppLocalizeGet("empty", "localizable"), "empty");
    // An empty translation falls back to the key like a missing one but leaves a trace. The line
    // holds local time, the tick count padded to ten digits, ">", three spaces and the text.
    EXPECT_EQ(readFile(logPath()), "2009-03-04 05:06:07 0000123456>   No translation found: empty\n");
}

TEST_F(LocalizeGet, EmptyEntryWithDebugLogOffTouchesNoFolder)
{
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(gAppLocalizeGet("empty", "localizable"), "empty");
    EXPECT_FALSE(QFileInfo::exists(env.path("Log")));
}

TEST_F(LocalizeGet, LanguageTableOverBaseTable)
{
    // Whatever the user's languages are, a table of one of them wins over
    // the base table; with none of them present the base table answers.
    const QString lang = QLocale::system().uiLanguages().value(0).section(u'-', 0, 0);
    if (lang.isEmpty() || lang == "C")
        GTEST_SKIP() << "no user language set";
    writeFile(env.path("Resources/" + lang + ".lproj/localizable.strings"), "\"override\" = \"mine\";\n");
    // SetUp may have left tables loaded from before this file was written; the reset makes the
    // next look-up see it.
    gAppLocalizeReset();
    EXPECT_EQ(gAppLocalizeGet("override", "localizable"), "mine");
    // The fallback works per key: the language table lacks "hello", so the base table supplies it.
    EXPECT_EQ(gAppLocalizeGet("hello", "localizable"), "Hello");
}

class DebugLog : public testsupport::TempEnvTest {
protected:
    void SetUp() override { gPrefInit(); }
    void TearDown() override { gPrefRelease(); }
    QString logFile(const char *day) const { return env.path(QString("Log/VornelSubServer DebugLog %1.txt").arg(day)); }
};

TEST_F(DebugLog, AppendsFormattedLinesOneFilePerDay)
{
    gPref().SetDebugLog(true);
    env.clock.setTicks(7);
    gAppDebugLog("first");
    env.clock.advance(60);
    // The largest unsigned 32-bit value fills all ten digits and would turn negative if it were
    // printed as signed.
    env.clock.setTicks(4294967295u);
    gAppDebugLog(QString::fromUtf8("zweite Zeile: Gr\xC3\xBC\xC3\x9F"
                                   "e"));
    EXPECT_EQ(readFile(logFile("2009-03-04")), "2009-03-04 05:06:07 0000000007>   first\n"
                                               "2009-03-04 05:07:07 4294967295>   zweite Zeile: Gr\xC3\xBC\xC3\x9F"
                                               "e\n");

    // A new local day starts a second file. The ticks were not touched, so the line repeats the
    // earlier count.
    env.clock.setLocal(QDateTime(QDate(2009, 3, 5), QTime(0, 0, 1)));
    gAppDebugLog("next day");
    EXPECT_EQ(readFile(logFile("2009-03-05")), "2009-03-05 00:00:01 4294967295>   next day\n");
    EXPECT_EQ(QDir(env.path("Log")).entryList(QDir::Files).size(), 2);
}

TEST_F(DebugLog, OffWritesNothing)
{
    gAppDebugLog("ignored");
    gPref().SetDebugLog(true);
    gPref().SetDebugLog(false);
    gAppDebugLog("ignored too");
    EXPECT_FALSE(QFileInfo::exists(env.path("Log")));
}

TEST_F(DebugLog, BeforeThePreferencesExistNothingIsWritten)
{
    // SetUp made the preferences, so they are dropped again here. TearDown releases a second time,
    // which therefore has to be harmless.
    gPrefRelease();
    gAppDebugLog("too early");
    EXPECT_FALSE(QFileInfo::exists(env.path("Log")));
}

TEST_F(DebugLog, UnwritableLogFolderLosesTheLineOnly)
{
    gPref().SetDebugLog(true);
    // A folder below a plain file can be made by nobody, root included.
    writeFile(env.path("plain"), "x");
    platform::setFolderOverride(Folder::Log, env.path("plain/Log"));
    gAppDebugLog("lost");
    gAppDebugLog("lost again");
    EXPECT_FALSE(QFileInfo::exists(env.path("plain/Log")));

    // An existing day's file that is a folder cannot be opened for appending.
    platform::setFolderOverride(Folder::Log, env.path("Log"));
    QDir().mkpath(logFile("2009-03-04"));
    gAppDebugLog("lost as well");

    // The lock came back on each failed path: the next good line is written.
    QDir(logFile("2009-03-04")).removeRecursively();
    gAppDebugLog("kept");
    // Lines that could not be written are gone, not queued: the file holds just the last one.
    EXPECT_EQ(readFile(logFile("2009-03-04")), "2009-03-04 05:06:07 0000123456>   kept\n");
}

TEST_F(DebugLog, NowInUtcIsLocalMinusTheOffset)
{
    gAppServerSecondsFromGMT = 3600;
    // The expected local time is built with the UTC spec so that the time zone of the test machine
    // cannot shift the comparison.
    EXPECT_EQ(gAppNowLocal(), QDateTime(QDate(2009, 3, 4), QTime(5, 6, 7), Qt::UTC));
    EXPECT_EQ(gAppNowUTC(), QDateTime(QDate(2009, 3, 4), QTime(4, 6, 7), Qt::UTC));
    // A negative offset moves UTC forward: 05:06:07 plus twelve hours is 17:06:07 on the same day.
    gAppServerSecondsFromGMT = -12 * 3600;
    EXPECT_EQ(gAppNowUTC(), QDateTime(QDate(2009, 3, 4), QTime(17, 6, 7), Qt::UTC));
    // The offset is a global that no fixture restores, so it goes back to zero for the tests that
    // follow.
    gAppServerSecondsFromGMT = 0;
}

} // namespace
