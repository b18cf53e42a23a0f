// SPDX-License-Identifier: MIT
#include "platform/folders.h"
#include "platform/installation.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;

namespace {
// Each call overwrites the same file, so only the latest content exists. Leaving the function
// destroys the QFile, which flushes and closes it before the caller loads the returned path.
QString write(QTemporaryDir &dir, const QByteArray &content)
{
    const QString path = dir.filePath(QStringLiteral("installation.conf"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
    return path;
}
} // namespace

TEST(Installation, ShippedFileHoldsTheDefaults)
{
    QString error;
    const auto s = loadInstallationSettings(installationSettingsPath(), &error);
    ASSERT_TRUE(s.has_value()) << error.toStdString();
    EXPECT_EQ(s->cipherKey, QStringLiteral("mzqkdbwtlxhvfncg"));
    EXPECT_EQ(s->defaultAccountPassword, QStringLiteral("qupex"));
    EXPECT_EQ(s->productSiteAddress, QStringLiteral("http://www.vornel.example/"));
    EXPECT_EQ(s->makerWebAddress, QStringLiteral("http://www.ulmora.example/"));
}

TEST(Installation, BadFilesSayWhatIsWrong)
{
    const QByteArray good = "cipherKey = mzqkdbwtlxhvfncg\ndefaultAccountPassword = qupex\n"
                            "productSiteAddress = http://a.example/\nmakerWebAddress = https://b.example/\n";
    // Each case spoils one thing in a copy of the good text and names the word the error must
    // contain. The upper-case key still has 16 characters, so length alone is not enough; the
    // renamed setting must be reported under the name that is now absent.
    struct Case {
        QByteArray content;
        const char *mentions;
    } cases[] = {
        {QByteArray(good).replace("mzqkdbwtlxhvfncg", "short"), "cipherKey"},
        {QByteArray(good).replace("mzqkdbwtlxhvfncg", "MZQKDBWTLXHVFNCG"), "cipherKey"},
        {QByteArray(good).replace("qupex", ""), "defaultAccountPassword"},
        {QByteArray(good).replace("http://a.example/", "a.example"), "productSiteAddress"},
        {QByteArray(good).replace("makerWebAddress", "makerAddress"), "makerWebAddress"},
        {QByteArray(good) + "garbage line\n", "line 5"},
    };
    QTemporaryDir dir;
    QString error;
    // The unspoiled text has to load first, otherwise the refusals below would prove nothing.
    ASSERT_TRUE(loadInstallationSettings(write(dir, good), &error).has_value()) << error.toStdString();
    for (const Case &c : cases) {
        // Without this, a message left from the previous case could satisfy the check.
        error.clear();
        EXPECT_FALSE(loadInstallationSettings(write(dir, c.content), &error).has_value()) << c.mentions;
        EXPECT_TRUE(error.contains(QLatin1String(c.mentions))) << error.toStdString();
    }
    EXPECT_FALSE(loadInstallationSettings(dir.filePath(QStringLiteral("missing.conf")), &error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("missing.conf")));
}
