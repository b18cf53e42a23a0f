// SPDX-License-Identifier: MIT
// Resources as files: Resources/<type>/<id>.bin, nothing else.
#include "platform/folders.h"
#include "platform/resource_fork.h"
#include "tests/support/temp_env.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

using platform::Folder;
using platform::ResourceFork;

namespace {

class ResourceForkTest : public testsupport::TempEnvTest {
protected:
    void SetUp() override
    {
        resources = env.path("bundle/Resources");
        QDir().mkpath(resources);
        platform::setFolderOverride(Folder::Resources, resources);
    }
    QString resources;
};

TEST_F(ResourceForkTest, ReadsTheFileOfTypeAndId)
{
    testsupport::writeFile(resources + "/Menu/128.bin", QByteArray("\x00\x01\x02", 3));
    testsupport::writeFile(resources + "/Menu/-5.bin", "negative");
    testsupport::writeFile(resources + "/STR /7.bin", "blank in the type");

    EXPECT_EQ(ResourceFork::GetResource("Menu", 128), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(ResourceFork::GetResource("Menu", -5), "negative");
    EXPECT_EQ(ResourceFork::GetResource("STR ", 7), "blank in the type");
    EXPECT_TRUE(ResourceFork::GetResource("Menu", 129).isEmpty());
    EXPECT_TRUE(ResourceFork::GetResource("MENU", 128).isEmpty());
}

TEST_F(ResourceForkTest, TypesThatWouldLeaveTheFolderReadNothing)
{
    testsupport::writeFile(resources + "/secret.bin", "x");
    testsupport::writeFile(env.path("bundle/x/1.bin"), "outside");
    for (const char *type : {"", "Men", "Menus", "../x", "..", "a/b.", "Me\\u"})
        EXPECT_TRUE(ResourceFork::GetResource(QString::fromLatin1(type), 1).isEmpty()) << type;
}

TEST_F(ResourceForkTest, ColourIconsDecodeFromTheirBytes)
{
    QImage icon(16, 12, QImage::Format_ARGB32);
    icon.fill(qRgb(10, 200, 30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(icon.save(&buffer, "PNG"));
    testsupport::writeFile(resources + "/cicn/300.bin", png);
    testsupport::writeFile(resources + "/cicn/301.bin", "not a picture");

    const QImage read = ResourceFork::Getcicn(300);
    ASSERT_EQ(read.size(), QSize(16, 12));
    EXPECT_EQ(read.pixel(5, 5), qRgb(10, 200, 30));
    EXPECT_TRUE(ResourceFork::Getcicn(301).isNull());
    EXPECT_TRUE(ResourceFork::Getcicn(302).isNull());
}

}  // namespace
