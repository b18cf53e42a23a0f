// SPDX-License-Identifier: MIT
// A temporary Resources folder for control tests, filled with small pictures
// of one flat colour each, so that a sampled pixel tells which file a
// control drew.
#pragma once

#include "tests/support/temp_env.h"

#include <QColor>
#include <QImage>
#include <QString>

class QWidget;

namespace testsupport {

class FlatPictureTest : public TempEnvTest {
protected:
    void SetUp() override;

    // Writes name (PNG, or TIFF for a .tif/.tiff name) of that size and colour.
    void put(const QString &name, int width, int height, QRgb colour);
    // Writes the picture as given.
    void put(const QString &name, const QImage &picture);

    QString resources;
};

// The widget painted over a background of one colour, as a window would
// show it, without showing the widget.
QImage renderOver(QWidget &widget, QRgb behind);

// True when the two colours match in their red, green and blue channels.
bool sameColour(QRgb a, QRgb b);

} // namespace testsupport
