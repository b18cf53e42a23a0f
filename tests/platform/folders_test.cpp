// SPDX-License-Identifier: MIT
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/installation.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;

TEST(Folders, BundleLayoutBesideTheExecutable)
{
    const QString bundle = QCoreApplication::applicationDirPath();
    EXPECT_EQ(folder(Folder::Bundle), bundle);
    EXPECT_EQ(folder(Folder::Resources), bundle + "/Resources");
    EXPECT_EQ(folder(Folder::Log), bundle + "/Log");
    EXPECT_EQ(folder(Folder::Configuration), bundle + "/Resources");
    EXPECT_FALSE(installedLayout());
    EXPECT_TRUE(folder(Folder::FallbackResources).endsWith("/Bundle/Resources"));
    EXPECT_FALSE(folder(Folder::FallbackResources).contains(".."));
    setFolderOverride(Folder::Log, "/tmp/x/../y");
    EXPECT_EQ(folder(Folder::Log), QStringLiteral("/tmp/y"));
    setFolderOverride(Folder::Log, QString());
    EXPECT_EQ(folder(Folder::Log), bundle + "/Log");
}

TEST(Clock, SystemOffsetMatchesQt)
{
    // Passing null selects the system clock, whatever clock an earlier test had set.
    setClock(nullptr);
    const auto offset = platform::clock().secondsFromGMT();
    ASSERT_TRUE(offset.has_value());
    EXPECT_EQ(*offset, QDateTime::currentDateTime().offsetFromUtc());
    const auto t1 = platform::clock().tickCount();
    const auto t2 = platform::clock().tickCount();
    // Equal is allowed, since both readings may fall into the same tick.
    EXPECT_GE(t2, t1);
}

TEST(Clock, FixedClockKeepsWallFields)
{
    // The time given is local and 7200 seconds ahead of UTC, so UTC reads 21:59:59. One more
    // second carries through to the new year.
    FixedClock c(QDateTime(QDate(2008, 12, 31), QTime(23, 59, 59)), 7200);
    EXPECT_EQ(c.localNow().toString("yyyy-MM-dd HH:mm:ss"), QStringLiteral("2008-12-31 23:59:59"));
    EXPECT_EQ(c.utcNow().toString("yyyy-MM-dd HH:mm:ss"), QStringLiteral("2008-12-31 21:59:59"));
    c.advance(1);
    EXPECT_EQ(c.localNow().toString("yyyy-MM-dd HH:mm:ss"), QStringLiteral("2009-01-01 00:00:00"));
}

TEST(Folders, InstalledTreeFindsItsFilesFromTheBinary)
{
    // An unpacked or installed tree under any prefix: bin/ beside the shared
    // files and the settings, at the distances the build installs them.
    QTemporaryDir root;
    const QString bin = QDir::cleanPath(root.filePath("usr/bin"));
    const QString share = QDir::cleanPath(bin + "/" VSS_DATA_FROM_BINARY);
    const QString etc = QDir::cleanPath(bin + "/" VSS_CONFIG_FROM_BINARY);
    for (const QString &f : {bin, share, etc})
        ASSERT_TRUE(QDir().mkpath(f));
    setFolderOverride(Folder::Bundle, bin);
    setFolderOverride(Folder::ApplicationSupport, root.filePath("data"));

    EXPECT_TRUE(installedLayout());
    EXPECT_EQ(folder(Folder::Resources), share);
    EXPECT_EQ(folder(Folder::Configuration), etc);
    EXPECT_EQ(installationSettingsPath(), etc + "/installation.conf");
    // Nothing is written beside an installed binary.
    EXPECT_EQ(folder(Folder::Log), QDir::cleanPath(root.filePath("data/VornelSubServer/Log")));

    // A Resources folder beside the binary is a bundle, whatever else lies near.
    ASSERT_TRUE(QDir().mkpath(bin + "/Resources"));
    EXPECT_FALSE(installedLayout());
    EXPECT_EQ(folder(Folder::Resources), bin + "/Resources");
    EXPECT_EQ(installationSettingsPath(), bin + "/Resources/installation.conf");
    EXPECT_EQ(folder(Folder::Log), bin + "/Log");

    setFolderOverride(Folder::Bundle, QString());
    setFolderOverride(Folder::ApplicationSupport, QString());
}
