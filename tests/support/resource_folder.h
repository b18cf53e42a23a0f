// SPDX-License-Identifier: MIT
// A test's own Resources folder: flat-colour pictures and resource files
// written where the controls look for them.
#pragma once

#include "platform/folders.h"
#include "tests/support/temp_env.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QImageWriter>

namespace testsupport {

// The bytes of the image as a PNG file.
inline QByteArray pngBytes(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A flat-colour image.
inline QImage flat(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

class ResourceFolderTest : public TempEnvTest {
protected:
    void SetUp() override
    {
        resources = env.path("bundle/Resources");
        QDir().mkpath(resources);
        QDir().mkpath(env.path("Bundle/Resources"));
        platform::setFolderOverride(platform::Folder::Resources, resources);
        platform::setFolderOverride(platform::Folder::FallbackResources, env.path("Bundle/Resources"));
    }

    void writePicture(const QString &name, QSize size, QRgb colour) const { writeImage(name, flat(size, colour)); }

    void writeImage(const QString &name, const QImage &image) const
    {
        QImageWriter writer(resources + "/" + name, "png");
        ASSERT_TRUE(writer.write(image)) << qPrintable(writer.errorString());
    }

    void writeResource(const QString &type, int id, const QByteArray &bytes) const
    {
        writeFile(resources + "/" + type + "/" + QString::number(id) + ".bin", bytes);
    }

    QString resources;
};

} // namespace testsupport
