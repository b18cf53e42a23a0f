// SPDX-License-Identifier: MIT
// The application's own resources, typed and numbered as on the platforms
// that keep them in a resource fork. This platform has no resource fork:
// a resource exists only as a file in the bundle's Resources folder,
//
//     Resources/<type>/<id>.bin
//
// where <type> is the four-character type as it stands (letters, digits
// and blanks; "Menu" for menus, "cicn" for colour icons) and <id> the
// resource ID in decimal with a leading "-" when negative, e.g.
// Resources/Menu/128.bin. Nothing else is read, and nothing is cached.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

class QImage;

namespace platform {

class ResourceFork {
public:
    // Largest resource read; a bigger file reads as no resource.
    static constexpr qint64 kMaxResourceBytes = 16 * 1024 * 1024;

    // The bytes of the resource, empty when there is no such file, it cannot
    // be read, it is larger than kMaxResourceBytes, or the type is not four
    // characters of letters, digits and blanks.
    static QByteArray GetResource(const QString &type, std::int32_t id);

    // The colour icon of that ID: resource type "cicn", whose bytes are an
    // image file (PNG) here. A null image when there is none or it does not
    // decode.
    static QImage Getcicn(std::int32_t id);
};

} // namespace platform
