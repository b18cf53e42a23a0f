// SPDX-License-Identifier: MIT
// The key and the admin password that an installation makes for itself when
// its settings name none: made once, kept private, read back on every later
// start, and never replaced while a store depends on them.
#include "platform/folders.h"
#include "platform/installation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace platform;

namespace {

const QString kKey = QStringLiteral("mzqkdbwtlxhvfncg");

InstallationSettings named(const QString &key, const QString &password)
{
    return {key, password, QStringLiteral("http://a.example/"), QStringLiteral("http://b.example/")};
}

class Secrets : public ::testing::Test {
protected:
    QString store() const { return dir.filePath(QStringLiteral("data/qordnotes")); }
    QString secrets() const { return dir.filePath(QStringLiteral("config/VornelSubServer/installation-secrets.conf")); }
    void makeStore(const QByteArray &bytes = "SQLite format 3")
    {
        QDir().mkpath(dir.filePath(QStringLiteral("data")));
        QFile f(store());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray secretsText() const
    {
        QFile f(secrets());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Runs the completion and returns what it wrote on standard error.
    std::string complete(InstallationSettings &s, bool expected, QString *error)
    {
        testing::internal::CaptureStderr();
        const bool ok = completeInstallationSecrets(s, store(), secrets(), error);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, expected) << error->toStdString();
        return printed;
    }

    QTemporaryDir dir;
};

TEST(InstallationSecrets, PackagedSettingsNameNoSecrets)
{
    QString error;
    const auto s =
        loadInstallationSettings(QStringLiteral(VSS_SOURCE_DIR "/resources/linux/installation.conf"), &error);
    ASSERT_TRUE(s.has_value()) << error.toStdString();
    EXPECT_TRUE(s->cipherKey.isEmpty());
    EXPECT_TRUE(s->defaultAccountPassword.isEmpty());
    EXPECT_EQ(s->productSiteAddress, QStringLiteral("http://www.vornel.example/"));
}

TEST_F(Secrets, SettingsThatNameBothAreLeftAlone)
{
    InstallationSettings s = named(kKey, QStringLiteral("qupex"));
    QString error;
    EXPECT_EQ(complete(s, true, &error), "");
    EXPECT_EQ(s.cipherKey, kKey);
    EXPECT_FALSE(QFileInfo::exists(secrets()));
}

TEST_F(Secrets, FirstStartMakesPrivateRandomOnesAndLaterStartsReadThem)
{
    InstallationSettings first = named({}, {});
    QString error;
    const std::string printed = complete(first, true, &error);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z]{16}$")).match(first.cipherKey).hasMatch())
        << first.cipherKey.toStdString();
    EXPECT_EQ(first.defaultAccountPassword.size(), 20);
    // Once, naming the file and never the password.
    EXPECT_NE(printed.find(secrets().toStdString()), std::string::npos) << printed;
    EXPECT_EQ(printed.find(first.defaultAccountPassword.toStdString()), std::string::npos) << printed;

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(secrets()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(QFileInfo::exists(secrets() + ".new"));
    EXPECT_TRUE(secretsText().contains("cipherKey = " + first.cipherKey.toUtf8()));

    // The store is made; the next start reads the same secrets and says nothing.
    makeStore();
    InstallationSettings again = named({}, {});
    EXPECT_EQ(complete(again, true, &error), "");
    EXPECT_EQ(again.cipherKey, first.cipherKey);
    EXPECT_EQ(again.defaultAccountPassword, first.defaultAccountPassword);

    // Another installation gets other secrets.
    QTemporaryDir other;
    InstallationSettings elsewhere = named({}, {});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(completeInstallationSecrets(elsewhere, other.filePath("qordnotes"),
                                            other.filePath("installation-secrets.conf"), &error));
    testing::internal::GetCapturedStderr();
    EXPECT_NE(elsewhere.cipherKey, first.cipherKey);
    EXPECT_NE(elsewhere.defaultAccountPassword, first.defaultAccountPassword);
}

TEST_F(Secrets, OnlyWhatTheSettingsLeaveOutIsMade)
{
    InstallationSettings s = named(kKey, {});
    QString error;
    EXPECT_NE(complete(s, true, &error), "");
    EXPECT_EQ(s.cipherKey, kKey);
    EXPECT_FALSE(s.defaultAccountPassword.isEmpty());
    EXPECT_FALSE(secretsText().contains("cipherKey"));

    // With a store there, a missing password is nothing to make: it served
    // only the store's creation.
    QFile::remove(secrets());
    makeStore();
    InstallationSettings later = named(kKey, {});
    EXPECT_EQ(complete(later, true, &error), "");
    EXPECT_FALSE(QFileInfo::exists(secrets()));
}

TEST_F(Secrets, AnEmptyStoreFileIsNoStore)
{
    // What an interrupted creation leaves: the store is made anew in it.
    makeStore(QByteArray());
    InstallationSettings s = named({}, {});
    QString error;
    complete(s, true, &error);
    EXPECT_FALSE(s.cipherKey.isEmpty());
}

TEST_F(Secrets, AStoreIsNeverOpenedWithAnotherKey)
{
    enum class Arrange { Missing, Folder, Text };
    struct Case {
        const char *what;
        Arrange arrange;
        QByteArray text;
        const char *mentions;
    } cases[] = {
        {"file missing", Arrange::Missing, {}, "missing"},
        {"file unreadable", Arrange::Folder, {}, "cannot be read"},
        {"key damaged", Arrange::Text, "cipherKey = SHORT\n", "damaged"},
        {"no key in it", Arrange::Text, "defaultAccountPassword = x\n", "holds no key"},
    };
    for (const Case &c : cases) {
        QDir(dir.filePath("config")).removeRecursively();
        QFile::remove(store());
        makeStore();
        QDir().mkpath(QFileInfo(secrets()).absolutePath());
        if (c.arrange == Arrange::Folder)
            QDir().mkpath(secrets());
        if (c.arrange == Arrange::Text) {
            QFile f(secrets());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.text);
        }
        const QByteArray before = secretsText();
        InstallationSettings s = named({}, {});
        QString error;
        complete(s, false, &error);
        EXPECT_TRUE(error.contains(QLatin1String(c.mentions))) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("not opened with another key"))) << c.what;
        EXPECT_EQ(secretsText(), before) << c.what << ": the file was changed";
    }
}

TEST_F(Secrets, AFileThatCannotBeWrittenIsReported)
{
    // The configuration folder's place is taken by a plain file.
    QFile blocker(dir.filePath("config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    InstallationSettings s = named({}, {});
    QString error;
    complete(s, false, &error);
    EXPECT_TRUE(error.contains(QLatin1String("cannot be written"))) << error.toStdString();
}

} // namespace
