// SPDX-License-Identifier: MIT
// The built program with installation settings that name no key and no
// password, as the package ships them: the first start makes both, says
// where the password is, and serves with them; later starts read them back;
// a store whose key is gone is refused.
#include "tests/startup/program_harness.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/stat.h>

using namespace programtest;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(ProgramTest, SettingsWithoutSecretsGetTheirOwnAtTheFirstStart)
{
    const QString packaged = programWithInstallation("productSiteAddress = http://site.test/\n"
                                                     "makerWebAddress = http://maker.test/\n");
    ASSERT_FALSE(packaged.isEmpty());
    const QString secrets = configFolder() + "/installation-secrets.conf";
    writePreferences(true);
    start(program, packaged);
    ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();
    ASSERT_TRUE(waitForError("installation-secrets.conf")) << errors.constData();
    EXPECT_TRUE(errors.contains(secrets.toUtf8())) << errors.constData();

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(secrets).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QByteArray password;
    for (const QByteArray &line : readAll(secrets).split('\n'))
        if (line.startsWith("defaultAccountPassword = "))
            password = line.mid(25);
    ASSERT_EQ(password.size(), 20);
    EXPECT_FALSE(errors.contains(password)) << "standard error shows the password";

    NoteClient client;
    ASSERT_TRUE(client.connectTo(port));
    client.send(loginText("admin", "qupex"));
    EXPECT_TRUE(client.nextFrame().startsWith("hello="));
    EXPECT_EQ(client.nextFrame(), "error=1113") << "the source tree's password opens a packaged store";
    client.send(loginText("admin", password));
    EXPECT_EQ(client.nextFrame(), "login:3.1=ok");
    ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();

    // The next start reads the same secrets and has nothing to say of them.
    start(program, packaged);
    ASSERT_TRUE(waitListening()) << program.readAllStandardError().constData();
    NoteClient again;
    ASSERT_TRUE(again.connectTo(port));
    again.send(loginText("admin", password));
    EXPECT_TRUE(again.nextFrame().startsWith("hello="));
    EXPECT_EQ(again.nextFrame(), "login:3.1=ok");
    ASSERT_EQ(endWith(SIGTERM), 0) << errors.constData();
    EXPECT_FALSE(errors.contains("installation-secrets.conf")) << errors.constData();

    // Without its key the store is refused, and left as it was.
    const QByteArray store = readAll(storeFile());
    ASSERT_TRUE(QFile::remove(secrets));
    start(program, packaged);
    ASSERT_TRUE(program.waitForFinished(kWaitMs));
    errors += program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.exitCode(), 0);
    EXPECT_TRUE(errors.contains("not opened with another key")) << errors.constData();
    EXPECT_FALSE(QFileInfo::exists(secrets)) << "other secrets were made for the existing store";
    EXPECT_EQ(readAll(storeFile()), store);
}

} // namespace
