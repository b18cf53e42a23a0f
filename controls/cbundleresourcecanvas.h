// SPDX-License-Identifier: MIT
// A canvas that draws one picture file of the bundle, named by Filename and
// Extension, loaded anew at every paint.
#pragma once

#include <QString>
#include <QWidget>

namespace controls {

// The picture the canvas shows: Filename + "." + Extension through the PNG
// loader for "png", the TIFF loader for "tif" and "tiff"; a null image for
// any other extension (compared as given).
QImage bundleCanvasPicture(const QString &filename, const QString &extension, qreal devicePixelRatio = 1.0);

class cBundleResourceCanvas : public QWidget {
    Q_OBJECT
public:
    explicit cBundleResourceCanvas(QWidget *parent = nullptr);

    // Lower-cases Extension. Runs once; the first show runs it when the
    // window has not. Later changes of Extension are taken as given.
    void Event_Open();

    QString Filename;
    QString Extension;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool m_opened = false;
};

} // namespace controls
