// SPDX-License-Identifier: MIT
// Resources as files: Resources/<type>/<id>.bin, nothing else.
#include "platform/folders.h"
#include "platform/resource_fork.h"
#include "tests/support/resource_folder.h"

#include <QImage>

using platform::ResourceFork;

namespace {

using ResourceForkTest = testsupport::ResourceFolderTest;

TEST_F(ResourceForkTest, ReadsTheFileOfTypeAndId)
{
    // The length is given because the data starts with a NUL byte; read as a plain C string it
    // would be empty.
    testsupport::writeFile(resources + "/Menu/128.bin", QByteArray("\x00\x01\x02", 3));
    testsupport::writeFile(resources + "/Menu/-5.bin", "negative");
    testsupport::writeFile(resources + "/STR /7.bin", "blank in the type");

    EXPECT_EQ(ResourceFork::GetResource("Menu", 128), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(ResourceFork::GetResource("Menu", -5), "negative");
    // The blank belongs to the four-character type and to the folder name, so it must not be
    // trimmed. Upper and lower case differ too: MENU does not find Menu.
    EXPECT_EQ(ResourceFork::GetResource("STR ", 7), "blank in the type");
    EXPECT_TRUE(ResourceFork::GetResource("Menu", 129).isEmpty());
    EXPECT_TRUE(ResourceFork::GetResource("MENU", 128).isEmpty());
}

TEST_F(ResourceForkTest, TypesThatWouldLeaveTheFolderReadNothing)
{
    testsupport::writeFile(resources + "/secret.bin", "x");
    // A real file outside the resources, so that an empty answer for ../x comes from refusing the
    // type. That type has four characters, as a valid one does, so checking the length alone would
    // let it through.
    testsupport::writeFile(env.path("bundle/x/1.bin"), "outside");
    for (const char *type : {"", "Men", "Menus", "../x", "..", "a/b.", "Me\\u"})
        EXPECT_TRUE(ResourceFork::GetResource(QString::fromLatin1(type), 1).isEmpty()) << type;
}

TEST_F(ResourceForkTest, ColourIconsDecodeFromTheirBytes)
{
    writeResource("cicn", 300, testsupport::pngBytes(testsupport::flat({16, 12}, qRgb(10, 200, 30))));
    writeResource("cicn", 301, "not a picture");

    const QImage read = ResourceFork::Getcicn(300);
    ASSERT_EQ(read.size(), QSize(16, 12));
    EXPECT_EQ(read.pixel(5, 5), qRgb(10, 200, 30));
    // Undecodable bytes and an absent file both give a null image; the caller cannot tell them
    // apart.
    EXPECT_TRUE(ResourceFork::Getcicn(301).isNull());
    EXPECT_TRUE(ResourceFork::Getcicn(302).isNull());
}

} // namespace
