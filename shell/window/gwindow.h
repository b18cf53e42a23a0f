// SPDX-License-Identifier: MIT
// Window positions by name (kept in memory, stored in "WindowCoord"),
// centring, and the window-info registry.
//
// A position is the window's client geometry (QWidget::geometry(), set with
// setGeometry()), written "left,top,width,height".
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace shell {

// Empties the position table and the registry, then gWinCoordLoad.
void gWinInit();
// Appends the entries of "WindowCoord" to the position table (folder check
// first; no file, no entries).
void gWinCoordLoad();
// Writes the position table to "WindowCoord" (folder check first; atomic).
void gWinCoordSave();
// Stores the window's position under the first entry of the name, or appends
// a new entry. Memory only.
void gWinCoordSet(const QString &name, const QWidget *window);
// Moves and sizes the window from the first entry of the name; without one,
// left 40 and top 60 with the size unchanged.
void gWinCoordGet(const QString &name, QWidget *window);
// Centres the window in the main screen's available area (its width and
// height only, no offset, no clamping).
void gWinCenter(QWidget *window);
// The centring arithmetic: (available - size) / 2, truncated toward zero.
int gWinCenterOffset(int available, int size);

// Appends a registry row: internal name, the window's current title, the two
// widths, and False for the show-button flag. Every call adds a row.
void gWinInfoAppend(const QString &internalName, const QWidget *window, qint32 minWidth, qint32 maxWidth);
// Removes the first row whose stored title is the window's current title.
void gWinInfoRemove(const QWidget *window);
// Nothing to do on this platform.
void gWinRemoveMBarWin32(QWidget *window);

// Read access to the tables (parallel lists, index from 0).
const QStringList &gWinCoordName();
const QStringList &gWinCoord();
const QStringList &gWinInternalName();
const QStringList &gWinName();
const QList<qint32> &gWinMinWidth();
const QList<qint32> &gWinMaxWidth();
const QList<bool> &gWinShowButton();

} // namespace shell
