// SPDX-License-Identifier: MIT
#include "shell/gprefs.h"
#include "shell/xml_file.h"

#include "platform/cipher.h"
#include "platform/folders.h"
#include "platform/terminate.h"
#include "tests/support/temp_env.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace shell;
using platform::Folder;

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Takes the preferences through their life: gPrefInit loads the file or writes a first one,
// getters and setters work on an XML document in memory, gPrefSave writes it out and gPrefRelease
// drops it. Tests therefore write a file before the init, or release and init again to prove that
// a value came from disk. Failures appear as messages collected by the fixture's presenter, and a
// failed folder check ends the program, which arrives here as a thrown platform::Terminated. The
// first-run text is compared byte for byte, so its indentation and key order count.
const QByteArray kFirstRunFile = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<preferences>\n"
                                 " <BonjourName>tester</BonjourName>\n"
                                 " <StartAtLogin>True</StartAtLogin>\n"
                                 "</preferences>\n";

// Names of the root's child elements, in document order.
QStringList childNames(const QByteArray &xml)
{
    QDomDocument doc;
    // A marker instead of an empty list keeps a file that cannot be parsed from passing as one
    // without children.
    if (!doc.setContent(xml))
        return {"<unreadable>"};
    QStringList names;
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        names.append(e.tagName());
    return names;
}

class Prefs : public testsupport::TempEnvTest {
protected:
    void TearDown() override
    {
        // The write fault stays set beyond the test that asked for it; -1 turns it off. Doing this
        // here covers tests that stop early at a failed assertion.
        detail::xmlSetWriteFaultForTesting(-1);
        gPrefRelease();
    }
    QString prefsFile() const { return env.path("prefs/VornelSubServer/Preferences"); }
    // Starts with a "Preferences" file holding the root's children.
    void startWith(const QByteArray &children, const QByteArray &root = "preferences")
    {
        writeFile(prefsFile(),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + ">" + children + "</" + root + ">");
        // Some tests call startWith in a loop without a release in between, so each init must
        // replace the loaded preferences by the content of the new file.
        gPrefInit();
    }
    QStringList shownMessages() const
    {
        QStringList out;
        for (const platform::ModalBox &b : env.presenter.shown)
            out.append(b.message);
        return out;
    }
};

TEST_F(Prefs, FirstRunWritesTheTwoKeys)
{
    gPrefInit();
    EXPECT_EQ(readFile(prefsFile()), kFirstRunFile);
    EXPECT_TRUE(env.presenter.shown.isEmpty());
    EXPECT_TRUE(gPref().isLoaded());
    EXPECT_FALSE(gPref().DebugLog());
    EXPECT_FALSE(gPref().RunAtStart());
    // StartAtLogin is true because the first run stores it; with the key absent it reads as false.
    EXPECT_TRUE(gPref().StartAtLogin());
    // The port is not in the first-run file: 12330 is supplied on reading.
    EXPECT_EQ(gPref().BonjourPort(), 12330);
    EXPECT_EQ(gPref().BonjourName(), "tester");
    EXPECT_TRUE(gPref().BonjourActive());
}

TEST_F(Prefs, BonjourPortReadsBelow1024As12330)
{
    struct Case {
        const char *children;
        qint32 expected;
    };
    // The limit lies between 1023 and 1024, and there is no upper one: 70000 passes. Leading
    // digits count, so "4000abc" gives 4000, while text without any, an empty element and a
    // missing key end at the default.
    const Case cases[] = {
        {"<BonjourPort>1023</BonjourPort>", 12330},  {"<BonjourPort>1024</BonjourPort>", 1024},
        {"<BonjourPort>70000</BonjourPort>", 70000}, {"<BonjourPort>-1</BonjourPort>", 12330},
        {"<BonjourPort>abc</BonjourPort>", 12330},   {"<BonjourPort>4000abc</BonjourPort>", 4000},
        {"<BonjourPort></BonjourPort>", 12330},      {"", 12330},
    };
    for (const Case &c : cases) {
        startWith(c.children);
        EXPECT_EQ(gPref().BonjourPort(), c.expected) << c.children;
    }
}

TEST_F(Prefs, GetterRules)
{
    using Check = std::function<void(const cPreferences &)>;
    // The check receives a const object, so the getters must work without changing the
    // preferences.
    struct Case {
        const char *name;
        const char *children;
        Check check;
    };
    // A key is read from its first element that has text: an empty DebugLog is passed over for the
    // "True" behind it, but a "False" in front beats a later "True". Nested elements and other
    // spellings of the key do not count.
    const Case cases[] = {
        {"absent keys", "",
         [](const cPreferences &p) {
             EXPECT_FALSE(p.DebugLog());
             EXPECT_FALSE(p.RunAtStart());
             EXPECT_FALSE(p.StartAtLogin());
             EXPECT_EQ(p.AppVersion(), "");
             EXPECT_EQ(p.SMTPServerAddress(), "");
             EXPECT_EQ(p.SMTPServerPort(), 0);
             EXPECT_EQ(p.SMTPUsername(), "");
             EXPECT_EQ(p.SMTPPassword(), "");
             EXPECT_EQ(p.BonjourName(), "tester");
             EXPECT_TRUE(p.BonjourActive());
         }},
        {"boolean texts", "<DebugLog>TRUE</DebugLog><RunAtStart>yes</RunAtStart><StartAtLogin>1</StartAtLogin>",
         [](const cPreferences &p) {
             // "TRUE" and "1" both mean true, whereas "yes" counts as false, like any absent key.
             EXPECT_TRUE(p.DebugLog());
             EXPECT_FALSE(p.RunAtStart());
             EXPECT_TRUE(p.StartAtLogin());
         }},
        {"empty element before a real one", "<DebugLog/><DebugLog>True</DebugLog>",
         [](const cPreferences &p) { EXPECT_TRUE(p.DebugLog()); }},
        {"first of duplicates wins", "<DebugLog>False</DebugLog><x>1</x><DebugLog>True</DebugLog>",
         [](const cPreferences &p) { EXPECT_FALSE(p.DebugLog()); }},
        {"empty name reads as the user", "<BonjourName></BonjourName>",
         [](const cPreferences &p) { EXPECT_EQ(p.BonjourName(), "tester"); }},
        {"stored name", "<BonjourName>Front desk</BonjourName>",
         [](const cPreferences &p) { EXPECT_EQ(p.BonjourName(), "Front desk"); }},
        {"active whatever is stored", "<BonjourActive>False</BonjourActive>",
         [](const cPreferences &p) { EXPECT_TRUE(p.BonjourActive()); }},
        {"SMTP port has no replacement", "<SMTPServerPort>-5</SMTPServerPort>",
         [](const cPreferences &p) { EXPECT_EQ(p.SMTPServerPort(), -5); }},
        {"texts as stored", "<AppVersion> 3.1 </AppVersion><SMTPServerAddress>a&amp;b</SMTPServerAddress>",
         [](const cPreferences &p) {
             // Text is not trimmed, and XML entities are resolved.
             EXPECT_EQ(p.AppVersion(), " 3.1 ");
             EXPECT_EQ(p.SMTPServerAddress(), "a&b");
         }},
        {"only the root's own children", "<group><DebugLog>True</DebugLog></group>",
         [](const cPreferences &p) { EXPECT_FALSE(p.DebugLog()); }},
        {"key names are exact", "<debuglog>True</debuglog>", [](const cPreferences &p) { EXPECT_FALSE(p.DebugLog()); }},
        {"SMTP password that does not decipher", "<SMTPPassword>not base64!</SMTPPassword>",
         [](const cPreferences &p) { EXPECT_EQ(p.SMTPPassword(), ""); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startWith(c.children);
        c.check(gPref());
    }
}

TEST_F(Prefs, ReadingTheUserNameStoresNothing)
{
    startWith("<BonjourName></BonjourName>");
    // The user name is a fallback worked out on each read. It must follow a change of user at once
    // and must not slip into the document, where it would be saved as the user's choice.
    const QByteArray before = gPref().serialized();
    env.system.user = "other";
    EXPECT_EQ(gPref().BonjourName(), "other");
    EXPECT_EQ(gPref().serialized(), before);
}

TEST_F(Prefs, WrongRootIsReportedLikeAnUnreadableFileAndNeverOverwritten)
{
    // Element names are exact, and without namespace processing a prefix
    // is part of the name.
    for (const QByteArray root : {"settings", "Preferences", "p:preferences"}) {
        SCOPED_TRACE(root.toStdString());
        env.presenter.shown.clear();
        startWith("<DebugLog>True</DebugLog><BonjourPort>2000</BonjourPort>", root);
        const QByteArray before = readFile(prefsFile());
        ASSERT_EQ(shownMessages(), QStringList{"XmlException Error 2 cPreferences/Load"});
        const QString explanation = env.presenter.shown.front().explanation;
        EXPECT_TRUE(explanation.contains(prefsFile())) << explanation.toStdString();
        EXPECT_TRUE(explanation.contains("<" + root + ">")) << explanation.toStdString();
        EXPECT_FALSE(gPref().isLoaded());
        EXPECT_FALSE(gPref().DebugLog());
        EXPECT_EQ(gPref().BonjourPort(), 12330);
        gPref().SetRunAtStart(true);
        EXPECT_FALSE(gPref().RunAtStart());
        gPrefSave();
        EXPECT_EQ(readFile(prefsFile()), before);
        EXPECT_EQ(env.presenter.shown.size(), 1);
    }
}

TEST_F(Prefs, SetterReplacesEveryElementOfTheKeyAtTheEnd)
{
    // Setting a key removes all its elements, here three including the empty one, and appends a
    // single new one. The port then stands first until it is set itself and moves to the end.
    startWith("<DebugLog>False</DebugLog><DebugLog>False</DebugLog><BonjourPort>2000</BonjourPort><DebugLog/>");
    gPref().SetDebugLog(true);
    EXPECT_TRUE(gPref().DebugLog());
    EXPECT_EQ(childNames(gPref().serialized()), (QStringList{"BonjourPort", "DebugLog"}));
    gPref().SetBonjourPort(2001);
    EXPECT_EQ(childNames(gPref().serialized()), (QStringList{"DebugLog", "BonjourPort"}));
}

TEST_F(Prefs, SettersChangeTheFileOnlyOnSave)
{
    gPrefInit();
    // The setter stores 80 as given; the minimum of 1024 is applied by the getter alone. Parse
    // shows the raw text.
    gPref().SetBonjourPort(80);
    EXPECT_EQ(gPref().BonjourPort(), 12330);
    EXPECT_EQ(gPref().Parse("BonjourPort"), "80");
    gPref().SetBonjourPort(4444);
    // An empty name can be stored, but it reads as the user name both now and after a reload.
    gPref().SetBonjourName("");
    gPref().SetRunAtStart(true);
    EXPECT_EQ(gPref().BonjourPort(), 4444);
    EXPECT_EQ(gPref().BonjourName(), "tester");
    EXPECT_EQ(readFile(prefsFile()), kFirstRunFile);

    gPrefSave();
    // Dropping the object first makes sure that the values below come from the file.
    gPrefRelease();
    gPrefInit();
    EXPECT_EQ(gPref().BonjourPort(), 4444);
    EXPECT_TRUE(gPref().RunAtStart());
    EXPECT_EQ(gPref().BonjourName(), "tester");
    // StartAtLogin was never set and keeps its place; the others follow in the order of their last
    // setting.
    EXPECT_EQ(childNames(readFile(prefsFile())),
              (QStringList{"StartAtLogin", "BonjourPort", "BonjourName", "RunAtStart"}));
}

TEST_F(Prefs, MalformedFileIsReportedOnceAndNeverOverwritten)
{
    // The closing tag lacks its ">", so the text is not well-formed. DebugLog and the port differ
    // from their defaults, which would reveal any use of the readable part.
    const QByteArray broken = "<preferences><DebugLog>True</DebugLog><BonjourPort>2000</preferences";
    writeFile(prefsFile(), broken);
    gPrefInit();
    ASSERT_EQ(shownMessages(), QStringList{"XmlException Error 2 cPreferences/Load"});
    // The explanation is only checked for being there, so its wording can change freely.
    EXPECT_FALSE(env.presenter.shown.front().explanation.isEmpty());
    EXPECT_FALSE(gPref().isLoaded());
    EXPECT_FALSE(gPref().DebugLog());
    EXPECT_EQ(gPref().BonjourPort(), 12330);
    EXPECT_EQ(gPref().BonjourName(), "tester");
    // Without a loaded document a setter has no effect, and the getters keep answering with
    // defaults.
    gPref().SetDebugLog(true);
    EXPECT_FALSE(gPref().DebugLog());
    gPrefSave();
    // The second save must be as quiet as the first: the user hears of the problem once, at
    // loading, and the file stays byte for byte as it was.
    gPrefSave();
    EXPECT_EQ(readFile(prefsFile()), broken);
    EXPECT_EQ(env.presenter.shown.size(), 1);
}

TEST_F(Prefs, UnreadableFileIsReportedAndLeftAlone)
{
    // A folder where the file should be: it exists but cannot be read.
    QDir().mkpath(prefsFile());
    gPrefInit();
    // Code 100 stands for a file that cannot be read, as opposed to 2 for one that cannot be
    // parsed.
    ASSERT_EQ(shownMessages(), QStringList{"XmlException Error 100 cPreferences/Load"});
    gPrefSave();
    EXPECT_TRUE(QFileInfo(prefsFile()).isDir());
}

TEST_F(Prefs, FailedWriteKeepsTheOldSettings)
{
    startWith("<BonjourPort>2000</BonjourPort>");
    // The bytes are kept for comparison because a failed save must leave the old file whole, not
    // cut short or half written.
    const QByteArray before = readFile(prefsFile());
    gPref().SetBonjourPort(3000);
    detail::xmlSetWriteFaultForTesting(10);
    gPrefSave();
    ASSERT_EQ(shownMessages(), QStringList{"XmlException Error 101 cPreferences/Save"});
    EXPECT_EQ(readFile(prefsFile()), before);
    // The failed attempt may not leave a second file behind in the folder either.
    EXPECT_EQ(QDir(env.path("prefs/VornelSubServer")).entryList(QDir::Files), QStringList{"Preferences"});

    detail::xmlSetWriteFaultForTesting(-1);
    // The new port was still in memory after the failure, so saving again is enough to store it.
    gPrefSave();
    gPrefRelease();
    gPrefInit();
    EXPECT_EQ(gPref().BonjourPort(), 3000);
}

TEST_F(Prefs, FailedFirstRunWriteKeepsTheSettingsInMemory)
{
    // The fault is set before the init so that it hits the very first write. That write belongs to
    // loading, hence "Load" in the message.
    detail::xmlSetWriteFaultForTesting(0);
    gPrefInit();
    EXPECT_EQ(shownMessages(), QStringList{"XmlException Error 101 cPreferences/Load"});
    EXPECT_FALSE(QFileInfo::exists(prefsFile()));
    // The first-run values are usable although no file exists, and a later save writes them in the
    // same form as an undisturbed first run.
    EXPECT_TRUE(gPref().StartAtLogin());
    detail::xmlSetWriteFaultForTesting(-1);
    gPrefSave();
    EXPECT_EQ(readFile(prefsFile()), kFirstRunFile);
}

TEST_F(Prefs, LeftoverPreferencesSaveIsNeverReadAndGoesOnSave)
{
    // DebugLog is true only in this leftover file, so reading it by mistake would show at once.
    writeFile(env.path("prefs/VornelSubServer/PreferencesSave"),
              "<preferences><DebugLog>True</DebugLog></preferences>");
    gPrefInit();
    EXPECT_FALSE(gPref().DebugLog());
    EXPECT_EQ(readFile(prefsFile()), kFirstRunFile);
    gPrefSave();
    EXPECT_FALSE(QFileInfo::exists(env.path("prefs/VornelSubServer/PreferencesSave")));
}

TEST_F(Prefs, SaveAfterTheFileWasRemovedWritesItWhole)
{
    gPrefInit();
    gPref().SetDebugLog(true);
    // With the file gone, a save cannot rely on what is on disk; it must write the whole document
    // from memory, untouched keys included.
    QFile::remove(prefsFile());
    gPrefSave();
    EXPECT_EQ(childNames(readFile(prefsFile())), (QStringList{"BonjourName", "StartAtLogin", "DebugLog"}));
}

TEST_F(Prefs, AnyTextRoundTripsThroughAReadableFile)
{
    // These values are hard on XML: control characters and the last two code points are not
    // allowed in it, parsers turn carriage returns into line feeds, and text of blanks alone is
    // easily dropped. The last value merely looks like Base64 and must come back unchanged, not
    // decoded.
    const QString values[] = {
        QString("a") + QChar(1) + "b" + QChar(0x1F) + "c",
        QString(QChar(0)),
        " ",
        "\t\n",
        "x\ry\r\nz",
        "  padded  ",
        "<&>\"']]>",
        QString("odd") + QChar(0xFFFE) + QChar(0xFFFF),
        QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                          "e \xF0\x9F\x98\x80"),
        "IA==",
    };
    for (const QString &value : values) {
        // Percent encoding makes control characters visible in a failure message.
        SCOPED_TRACE(value.toUtf8().toPercentEncoding().toStdString());
        gPrefInit();
        // The value goes through two keys because BonjourName falls back to the user name when
        // empty; a single blank or zero character must not count as empty.
        gPref().SetBonjourName(value);
        gPref().SetSMTPUsername(value);
        gPrefSave();
        gPrefRelease();
        const QByteArray written = readFile(prefsFile());
        QDomDocument doc;
        EXPECT_TRUE(doc.setContent(written)) << written.toStdString();
        gPrefInit();
        EXPECT_TRUE(env.presenter.shown.isEmpty());
        EXPECT_EQ(gPref().SMTPUsername(), value);
        EXPECT_EQ(gPref().BonjourName(), value);
        gPrefRelease();
        // Without the file the next value starts from a first run again.
        QFile::remove(prefsFile());
    }
}

TEST_F(Prefs, TextThatIsNoUnicodeStillGivesAReadableFile)
{
    // A lone surrogate has no UTF-8 form: it is replaced, the rest survives.
    gPrefInit();
    gPref().SetBonjourName(QString("lone") + QChar(0xD800) + "surrogate");
    gPrefSave();
    gPrefRelease();
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(readFile(prefsFile())));
    gPrefInit();
    EXPECT_TRUE(env.presenter.shown.isEmpty());
    // Only the two ends are checked, which leaves open what stands in for the surrogate.
    EXPECT_TRUE(gPref().BonjourName().startsWith("lone"));
    EXPECT_TRUE(gPref().BonjourName().endsWith("surrogate"));
}

TEST_F(Prefs, SmtpPasswordIsStoredEnciphered)
{
    gPrefInit();
    gPref().SetSMTPPassword("qupex");
    gPrefSave();
    const QByteArray written = readFile(prefsFile());
    EXPECT_FALSE(written.contains("qupex"));
    // The exact stored text is expected, so a change of cipher, key or encoding that would make
    // existing files unreadable fails here.
    EXPECT_TRUE(written.contains("xoYjBdY7ugH/aLu1Bur0hg=="));
    gPrefRelease();
    gPrefInit();
    EXPECT_EQ(gPref().SMTPPassword(), "qupex");
    gPref().SetSMTPPassword("");
    EXPECT_EQ(gPref().SMTPPassword(), "");
}

TEST_F(Prefs, BuildRefusesAKeyThatIsNoElementName)
{
    gPrefInit();
    const QByteArray before = gPref().serialized();
    // The keys contain a blank, nothing at all, a leading digit and a markup character; none of
    // them is a valid XML element name.
    for (const char *key : {"bad name", "", "1st", "a<b"}) {
        env.presenter.shown.clear();
        gPref().Build(key, "v");
        EXPECT_EQ(shownMessages(), QStringList{"XmlDomException Error 5 cPreferences/Build"}) << key;
    }
    // A refused key leaves the document exactly as it was, without a half-built element.
    EXPECT_EQ(gPref().serialized(), before);
    EXPECT_EQ(gPref().Parse("bad name"), "");
}

TEST_F(Prefs, StandInBeforeInitAnswersDefaultsAndWritesNothing)
{
    // gPref() can be called before gPrefInit and then answers from an object without a document,
    // so early callers need no check of their own.
    EXPECT_FALSE(gPref().isLoaded());
    EXPECT_FALSE(gPref().DebugLog());
    EXPECT_EQ(gPref().BonjourPort(), 12330);
    gPref().SetDebugLog(true);
    EXPECT_FALSE(gPref().DebugLog());
    gPrefSave();
    // Saving in this state does not even create the program's folder.
    EXPECT_FALSE(QFileInfo::exists(env.path("prefs/VornelSubServer")));
}

// ---- the folder check

class FolderCheck : public Prefs {};

TEST_F(FolderCheck, MissingPreferencesFolderIsMade)
{
    // Just one level is missing below the writable test root, so the folder can be made, followed
    // by the program's own folder and the file.
    platform::setFolderOverride(Folder::Preferences, env.path("fresh"));
    gPrefInit();
    EXPECT_TRUE(env.presenter.shown.isEmpty());
    EXPECT_TRUE(QFileInfo(env.path("fresh/VornelSubServer")).isDir());
    EXPECT_TRUE(QFileInfo::exists(env.path("fresh/VornelSubServer/Preferences")));
    EXPECT_EQ(gPrefFolder(), env.path("fresh/VornelSubServer"));
}

TEST_F(FolderCheck, ExistingPreferencesFolderGetsTheProgramFolder)
{
    // This guards the premise: the fixture provides the outer folder but not the program's folder
    // inside it.
    ASSERT_FALSE(QFileInfo::exists(env.path("prefs/VornelSubServer")));
    gPrefCheck();
    EXPECT_TRUE(QFileInfo(env.path("prefs/VornelSubServer")).isDir());
    EXPECT_TRUE(env.presenter.shown.isEmpty());
}

TEST_F(FolderCheck, ParentThatCannotBeWrittenEndsTheProgram)
{
    // The parent does not exist and cannot be made: below a plain file.
    writeFile(env.path("plain"), "x");
    platform::setFolderOverride(Folder::Preferences, env.path("plain/sub/prefs"));
    // Both entry points must run the same check. The messages are cleared for each, so the
    // comparison sees those of one call.
    for (void (*entry)() : {gPrefInit, gPrefCheck}) {
        env.presenter.shown.clear();
        try {
            entry();
            // This is reached only if the call returns. ADD_FAILURE lets the loop go on to the
            // second entry point, whereas FAIL would leave the test.
            ADD_FAILURE() << "the program did not end";
        } catch (const platform::Terminated &t) {
            EXPECT_NE(t.exitCode, 0);
            EXPECT_EQ(shownMessages(),
                      QStringList{"No permissions to create a preference file/folder in: " + env.path("plain/sub")});
        }
    }
    EXPECT_FALSE(QFileInfo::exists(env.path("plain/sub")));
}

TEST_F(FolderCheck, SaveAndLoadRunTheCheck)
{
    gPrefInit();
    // Here two levels are missing, so the parent "gone" does not exist and cannot be written to.
    // Saving, loading and constructing must each notice this, even though the init before
    // succeeded.
    platform::setFolderOverride(Folder::Preferences, env.path("gone/prefs"));
    EXPECT_THROW(gPrefSave(), platform::Terminated);
    EXPECT_THROW(gPref().Load(), platform::Terminated);
    EXPECT_THROW(cPreferences(), platform::Terminated);
}

TEST_F(FolderCheck, UnwritablePreferencesFolderEndsTheProgram)
{
    // Needs a read-only folder inside a writable one, which root cannot
    // write either: /proc/sys is mounted read-only in most containers.
    if (::access("/proc", W_OK) != 0 || ::access("/proc/sys", W_OK) == 0)
        GTEST_SKIP() << "no read-only folder with a writable parent";
    platform::setFolderOverride(Folder::Preferences, "/proc/sys");
    try {
        gPrefCheck();
        FAIL() << "the program did not end";
    } catch (const platform::Terminated &t) {
        EXPECT_NE(t.exitCode, 0);
    }
    // The folder exists, so the message names it; when the folder is missing, the message names
    // its parent.
    EXPECT_EQ(shownMessages(), QStringList{"No permissions to create a preference file/folder in: /proc/sys"});
}

TEST_F(FolderCheck, WritePermission)
{
    writeFile(env.path("plain"), "x");
    struct Case {
        QString path;
        bool expected;
    };
    // A plain file that can be written passes as well as a folder. An empty path, a missing one
    // and one below a plain file are refused.
    const Case cases[] = {
        {"", false},        {env.path("missing"), false}, {env.path("plain/below"), false},
        {env.root(), true}, {env.path("plain"), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gDiskCheckWritePermission(c.path), c.expected) << c.path.toStdString();
    // The check depends on the rights of the user running the tests, so it is made only where the
    // system itself denies writing.
    if (::access("/proc/sys", W_OK) != 0) {
        EXPECT_FALSE(gDiskCheckWritePermission("/proc/sys"));
    }
}

} // namespace
