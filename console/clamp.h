// SPDX-License-Identifier: MIT
// A status lamp: a small canvas that asks, each time it paints, which
// picture shows the state of that moment, and draws it at its own size.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

namespace console {

// The bundle picture of that name with its mask (its double-size copy for a
// pixel ratio above 1), read again only when its file has changed (path,
// size or modification time) since the last read.
QImage gLampPicture(const QString &name, qreal devicePixelRatio = 1.0);

class cLamp : public QWidget {
    Q_OBJECT
public:
    explicit cLamp(QWidget *parent = nullptr);

    // The file name of the picture for the state now ("green.png" ...).
    std::function<QString()> Picture;
    // What the state now reads as ("Server: listening"): the lamp's name on
    // the accessibility bus.
    std::function<QString()> Description;
    // The name the last paint drew and the number of paints (tests,
    // diagnostics).
    QString lastPicture() const { return m_last; }
    int paints() const { return m_paints; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_last;
    int m_paints = 0;
};

} // namespace console
