// SPDX-License-Identifier: MIT
#include "platform/clock.h"
#include "platform/folders.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace platform;

TEST(Folders, BundleLayoutBesideTheExecutable)
{
    const QString bundle = QCoreApplication::applicationDirPath();
    EXPECT_EQ(folder(Folder::Bundle), bundle);
    EXPECT_EQ(folder(Folder::Resources), bundle + "/Resources");
    EXPECT_EQ(folder(Folder::Log), bundle + "/Log");
    EXPECT_TRUE(folder(Folder::FallbackResources).endsWith("/Bundle/Resources"));
    EXPECT_FALSE(folder(Folder::FallbackResources).contains(".."));
    // The override is stored or returned in normalised form: x/.. cancels out and leaves /tmp/y.
    setFolderOverride(Folder::Log, "/tmp/x/../y");
    EXPECT_EQ(folder(Folder::Log), QStringLiteral("/tmp/y"));
    // A null path removes the override, which also keeps it from leaking into later tests of the
    // same process.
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
