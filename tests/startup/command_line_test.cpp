// SPDX-License-Identifier: MIT
// The built program's command line: the options that answer and exit, the
// usage for anything else, and --backup's answers when it cannot copy.
#include "tests/startup/program_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

using namespace programtest;

namespace {

class CommandLine : public ProgramTest {
protected:
    struct Result {
        int code = -1;
        QByteArray out;
        QByteArray err;
    };
    Result run(const QStringList &arguments, const QProcessEnvironment &env)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(programPath(), arguments);
        Result r;
        if (!p.waitForFinished(kWaitMs)) {
            p.kill();
            p.waitForFinished(kWaitMs);
            r.err = "(did not end)";
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }
    Result run(const QStringList &arguments) { return run(arguments, environment()); }

    // Makes the store by one start of the program.
    void makeStore()
    {
        writePreferences(true);
        start();
        ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();
        ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();
        ASSERT_TRUE(QFileInfo::exists(storeFile()));
    }
    QStringList filesIn(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(CommandLine, OptionsAnswerWithoutADisplayAndStartNothing)
{
    // A platform that needs a display and no display: only the window would
    // need one, and no option opens it.
    QProcessEnvironment env = environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    const struct Case {
        QStringList arguments;
        int code;
        const char *out; // a pattern standard output must match
        const char *err; // text standard error must hold ("" for none at all)
    } cases[] = {
        {{"--version"}, 0, "^VornelSubServer \\d+\\.\\d+\\.\\d+\\n$", ""},
        {{"-v"}, 0, "^VornelSubServer \\d+\\.\\d+\\.\\d+\\n$", ""},
        {{"--help"}, 0, "--version[\\s\\S]*--headless[\\s\\S]*--backup <FILE>", ""},
        {{"--headless", "--help"}, 0, "^Usage: ", ""},
        {{"--headless", "--version"}, 0, "^VornelSubServer \\d+\\.\\d+\\.\\d+\\n$", ""},
        {{"-h"}, 0, "^Usage: ", ""},
        {{"--no-such-option"}, 2, "^$", "Unknown option 'no-such-option'"},
        {{"-x"}, 2, "^$", "Unknown option 'x'"},
        {{"stray"}, 2, "^$", "Unexpected argument 'stray'"},
        {{"--backup"}, 2, "^$", "Missing value after '--backup'"},
        {{"--headless=yes"}, 2, "^$", "Unexpected value after '--headless'"},
        {{"--headless", "stray"}, 2, "^$", "Unexpected argument 'stray'"},
        {{"--headless", "--no-such-option"}, 2, "^$", "Unknown option 'no-such-option'"},
        {{"--headless", "--backup", "copy.db"}, 2, "^$", "--headless and --backup cannot be used together"},
        {{"--backup", "copy.db", "--headless"}, 2, "^$", "--headless and --backup cannot be used together"},
    };
    for (const Case &c : cases) {
        const Result r = run(c.arguments, env);
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(r.code, c.code) << what << ": " << r.err.constData();
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.out)).match(QString::fromLocal8Bit(r.out)).hasMatch())
            << what << ": " << r.out.constData();
        if (*c.err) {
            EXPECT_TRUE(r.err.contains(c.err)) << what << ": " << r.err.constData();
            // The usage follows the complaint, so the right form is at hand.
            EXPECT_TRUE(r.err.contains("Usage: ") && r.err.contains("--backup <FILE>")) << what;
        } else {
            EXPECT_EQ(r.err, QByteArray()) << what;
        }
    }
    // Nothing was started: no store, no preferences.
    EXPECT_FALSE(QFileInfo::exists(storeFile()));
    EXPECT_FALSE(QFileInfo::exists(configFolder() + "/Preferences"));
}

TEST_F(CommandLine, BackupWithoutAStoreCopiesNothing)
{
    const QString copy = dir.filePath("copy.db");
    const Result r = run({"--backup", copy});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("There is no note store at")) << r.err.constData();
    EXPECT_TRUE(r.err.contains(storeFile().toUtf8())) << r.err.constData();
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(storeFile()));
}

TEST_F(CommandLine, BackupAnswersEveryTargetItCannotWrite)
{
    makeStore();
    const QByteArray storeBefore = [this] {
        QFile f(storeFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const struct Case {
        QString target;
        const char *mentions;
    } cases[] = {
        {dir.filePath("no/such/folder/copy.db"), "does not exist"},
        {dir.path(), "not the folder"},
        {QStringLiteral("/proc/vss-copy.db"), "cannot be written"},
        {storeFile(), "the store"},
    };
    for (const Case &c : cases) {
        const Result r = run({"--backup", c.target});
        EXPECT_EQ(r.code, 1) << c.target.toStdString();
        EXPECT_TRUE(r.err.contains(c.mentions)) << c.target.toStdString() << ": " << r.err.constData();
        EXPECT_EQ(r.out, QByteArray());
    }
    QFile store(storeFile());
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_EQ(store.readAll(), storeBefore) << "a refused copy changed the store";
    EXPECT_EQ(filesIn(dir.path()), QStringList()) << "a refused copy left a file";
}

TEST_F(CommandLine, BackupOfADamagedStoreNeverReplacesTheTarget)
{
    makeStore();
    const QString copy = dir.filePath("copies/copy.db");
    QDir().mkpath(dir.filePath("copies"));
    Result first = run({"--backup", copy});
    ASSERT_EQ(first.code, 0) << first.err.constData();
    EXPECT_TRUE(first.out.contains("passed its integrity check")) << first.out.constData();
    EXPECT_EQ(sqlite(copy, "PRAGMA integrity_check; PRAGMA journal_mode; SELECT username FROM qord1user;"),
              "ok\ndelete\nadmin");
    // The copy holds the accounts' passwords: its owner's alone.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A second copy replaces the first.
    ASSERT_EQ(run({"--backup", copy}).code, 0);
    EXPECT_EQ(filesIn(dir.filePath("copies")), QStringList{"copy.db"});

    QFile good(copy);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = good.readAll();
    good.close();
    {
        // Not a database at all, where the store should be.
        QFile store(storeFile());
        ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        store.write(QByteArray(8192, 'x'));
    }
    QFile::remove(storeFile() + "-wal");
    QFile::remove(storeFile() + "-shm");
    const Result r = run({"--backup", copy});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("could not be copied") || r.err.contains("cannot be opened")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("not a database")) << r.err.constData();
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    EXPECT_EQ(good.readAll(), goodBytes) << "a failed copy replaced a good one";
    EXPECT_EQ(filesIn(dir.filePath("copies")), QStringList{"copy.db"}) << "a failed copy left its partial file";
}

} // namespace
