// SPDX-License-Identifier: MIT
#include "platform/resource_fork.h"

#include "platform/folders.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace platform {

namespace {

// A type names a folder, so it may hold nothing that walks elsewhere.
bool validType(const QString &type)
{
    if (type.size() != 4)
        return false;
    // Dots and slashes fail here, so a type such as "../x" cannot lead out of the Resources
    // folder.
    for (const QChar c : type)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char(' '))
            return false;
    return true;
}

} // namespace

QByteArray ResourceFork::GetResource(const QString &type, std::int32_t id)
{
    if (!validType(type))
        return {};
    QFile file(folder(Folder::Resources) + QLatin1Char('/') + type + QLatin1Char('/') + QString::number(id) +
               QStringLiteral(".bin"));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxResourceBytes)
        return {};
    // Asks for one byte above the limit, so a file that grew after the size check shows itself by
    // the extra byte and is refused rather than cut short.
    QByteArray bytes = file.read(kMaxResourceBytes + 1);
    if (bytes.size() > kMaxResourceBytes)
        return {};
    return bytes;
}

QImage ResourceFork::Getcicn(std::int32_t id)
{
    QByteArray bytes = GetResource(QStringLiteral("cicn"), id);
    if (bytes.isEmpty())
        return {};
    // The buffer works on bytes without copying it, so bytes must outlive both the buffer and the
    // reader.
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace platform
