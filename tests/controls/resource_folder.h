// SPDX-License-Identifier: MIT
// A test's own Resources folder: flat-colour pictures and resource files
// written where the controls look for them.
#pragma once

#include "platform/folders.h"
#include "tests/support/temp_env.h"

#include <QDir>
#include <QImage>
#include <QImageWriter>

namespace testsupport {

// Gives a test its own resource tree inside the temporary environment and points the platform's
// Resources and FallbackResources folders at it. SetUp has to run before the write helpers,
// because it sets the path they build on.
class ResourceFolderTest : public TempEnvTest {
protected:
    void SetUp() override
    {
        resources = env.path("bundle/Resources");
        QDir().mkpath(resources);
        // The two paths differ only in case, so a case-insensitive file system makes them one
        // folder.
        QDir().mkpath(env.path("Bundle/Resources"));
        platform::setFolderOverride(platform::Folder::Resources, resources);
        platform::setFolderOverride(platform::Folder::FallbackResources, env.path("Bundle/Resources"));
    }

    void writePicture(const QString &name, QSize size, QRgb colour) const
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        writeImage(name, image);
    }

    void writeImage(const QString &name, const QImage &image) const
    {
        QImageWriter writer(resources + "/" + name, "png");
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(writer.write(image)) << qPrintable(writer.errorString());
    }

    void writeResource(const QString &type, int id, const QByteArray &bytes) const
    {
        writeFile(resources + "/" + type + "/" + QString::number(id) + ".bin", bytes);
    }

    QString resources;
};

}  // namespace testsupport
