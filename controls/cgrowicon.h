// SPDX-License-Identifier: MIT
// The picture of a window's resize corner, chosen by the system version the
// platform layer reports: "growicontiger.png" for 10.4, "growiconleopard.png"
// for 10.5, none otherwise.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QPainter;
class QWidget;

namespace controls {

// The file for a system version in the 0xMMmp form; empty when none.
QString growIconFile(std::optional<int> systemVersion);

class cGrowIcon : public QObject {
    Q_OBJECT
public:
    cGrowIcon();
    // Draws over the resize grips (QSizeGrip) of the target window.
    explicit cGrowIcon(QWidget *target);

    // Builds Icon from the chosen file's colour picture and its mask; leaves
    // Icon unchanged when the version has no picture.
    void Create();
    // Draws Icon scaled into the rectangle, building it first when empty.
    void Draw(QPainter &context, double x, double y, double width, double height);

    QImage Icon;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchGrips();
    QPointer<QWidget> m_target;
};

} // namespace controls
