// SPDX-License-Identifier: MIT
#include "shell/window/gwindow.h"

#include "shell/gprefs.h"
#include "shell/gtext.h"
#include "shell/gxml.h"
#include "shell/xml_file.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace shell {

namespace {

// Keeps window positions by name and a registry of window details, both in one set of static
// lists. Positions are loaded from an XML file into memory, read and changed there, and reach the
// file again only through an explicit save. The registry lives in memory alone. An entry is spread
// over parallel lists and found by index, so whatever adds or removes one must touch each list of
// its group.
const QString kWindowCoordFile = QStringLiteral("WindowCoord");
const QString kRootName = QStringLiteral("windowcoord");
const QString kCoordAttribute = QStringLiteral("coord");

// The two coordinate lists must keep equal length, and so must the five registry lists; the
// look-ups use an index from one list in the others without a further check.
struct Tables {
    // Position table: entry i is (names[i], coords[i]).
    QStringList coordName;
    QStringList coord;
    // Window-info registry: row i is element i of each list.
    QStringList internalName;
    // The window title as it was when the row was added; gWinInfoRemove searches by it.
    QStringList name;
    QList<qint32> minWidth;
    QList<qint32> maxWidth;
    QList<bool> showButton;
};

Tables &tables()
{
    // Built on first use and shared by all functions here.
    static Tables t;
    return t;
}

// Gives the index of the first exact match, or -1. Later entries with the same name stay in the
// table but are not reached.
qsizetype findCoord(const QString &name)
{
    const QStringList &names = tables().coordName;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (gTextSame(names[i], name))
            return i;
    }
    return -1;
}

QString positionText(const QWidget *window)
{
    const QRect g = window->geometry();
    return QStringLiteral("%1,%2,%3,%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
}

} // namespace

void gWinInit()
{
    // Both groups are emptied before loading because gWinCoordLoad only appends.
    Tables &t = tables();
    t.maxWidth.clear();
    t.minWidth.clear();
    t.name.clear();
    t.internalName.clear();
    t.showButton.clear();
    t.coordName.clear();
    t.coord.clear();
    gWinCoordLoad();
}

// Calling this again without clearing adds the entries a second time, and the earlier ones keep
// winning in findCoord.
void gWinCoordLoad()
{
    const QString location = QStringLiteral("gWinCoordLoad");
    gPrefCheck();
    const QString path = gPrefFile(kWindowCoordFile);
    if (!QFileInfo::exists(path))
        return;
    QDomDocument doc;
    // The document is read in full before the table is touched, so a failure leaves the table as
    // it was.
    if (const auto failure = detail::xmlReadFile(path, &doc)) {
        gXmlReport(*failure, location);
        return;
    }
    const QDomElement root = doc.documentElement();
    Tables &t = tables();
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        t.coordName.append(e.tagName());
        // An element without the attribute gives an empty text, which gWinCoordGet reads as four
        // zeros.
        t.coord.append(e.attribute(kCoordAttribute));
    }
}

void gWinCoordSave()
{
    const QString location = QStringLiteral("gWinCoordSave");
    gPrefCheck();
    QDomDocument doc;
    detail::xmlSetDeclaration(doc);
    QDomElement root = doc.createElement(kRootName);
    doc.appendChild(root);
    const Tables &t = tables();
    for (qsizetype i = 0; i < t.coordName.size(); ++i) {
        const QString &name = t.coordName[i];
        // A name that is not an XML name would make a file that cannot be
        // read back: refuse it before anything is written.
        if (!detail::xmlIsName(name)) {
            gXmlDomException(
                XmlDomException{kXmlErrorInvalidName, QStringLiteral("Not a valid element name: \"%1\"").arg(name)},
                location);
            // One bad name stops the whole save, and the existing file stays as it is.
            return;
        }
        QDomElement e = doc.createElement(name);
        root.appendChild(e);
        e.setAttribute(kCoordAttribute, t.coord[i]);
    }
    // The table stays in memory whether or not the write succeeds.
    if (const auto failure = detail::xmlWriteFileAtomic(gPrefFile(kWindowCoordFile), detail::xmlSerialize(doc)))
        gXmlReport(*failure, location);
}

void gWinCoordSet(const QString &name, const QWidget *window)
{
    const QString text = positionText(window);
    Tables &t = tables();
    const qsizetype i = findCoord(name);
    if (i >= 0) {
        t.coord[i] = text;
    } else {
        t.coordName.append(name);
        t.coord.append(text);
    }
}

void gWinCoordGet(const QString &name, QWidget *window)
{
    const qsizetype i = findCoord(name);
    QRect g = window->geometry();
    if (i >= 0) {
        const QStringList fields = tables().coord[i].split(QLatin1Char(','));
        // Missing fields read 0 rather than running past the list: "10,20" gives left 10, top 20
        // and a size of 0 by 0.
        auto field = [&fields](int n) { return n < fields.size() ? gXmlToInteger(fields[n]) : 0; };
        g = QRect(field(0), field(1), field(2), field(3));
    } else {
        g.moveTo(40, 60);
    }
    window->setGeometry(g);
}

// With 1920 available and a size of 801, half of 1119 is 559.5 and the result 559. Subtracting as
// real numbers also keeps extreme values from overflowing an int.
int gWinCenterOffset(int available, int size)
{
    // The halving is done on a real number; the conversion back truncates
    // toward zero, so -3 / 2 gives -1.
    return static_cast<int>((static_cast<double>(available) - size) / 2.0);
}

void gWinCenter(QWidget *window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect g = window->geometry();
    // A window larger than the area gets a negative offset, so it overhangs equally on both sides:
    // 1000 available and a width of 1200 give -100.
    g.moveTo(gWinCenterOffset(available.width(), g.width()), gWinCenterOffset(available.height(), g.height()));
    window->setGeometry(g);
}

// The title is copied and serves as the row's key, so gWinInfoRemove finds the row only while the
// window still has that title.
void gWinInfoAppend(const QString &internalName, const QWidget *window, qint32 minWidth, qint32 maxWidth)
{
    Tables &t = tables();
    t.internalName.append(internalName);
    t.name.append(window->windowTitle());
    t.minWidth.append(minWidth);
    t.maxWidth.append(maxWidth);
    t.showButton.append(false);
}

void gWinInfoRemove(const QWidget *window)
{
    Tables &t = tables();
    const QString title = window->windowTitle();
    for (qsizetype i = 0; i < t.name.size(); ++i) {
        if (!gTextSame(t.name[i], title))
            continue;
        // The same index goes from all five lists, otherwise later rows would mix values of
        // different windows. Returning at once leaves further rows with this title in place.
        t.name.removeAt(i);
        t.internalName.removeAt(i);
        t.showButton.removeAt(i);
        t.minWidth.removeAt(i);
        t.maxWidth.removeAt(i);
        return;
    }
}

void gWinRemoveMBarWin32(QWidget *) {}

// These accessors return references to the live lists, so a caller sees later changes and should
// not hold an index across an append or removal.
const QStringList &gWinCoordName()
{
    return tables().coordName;
}
const QStringList &gWinCoord()
{
    return tables().coord;
}
const QStringList &gWinInternalName()
{
    return tables().internalName;
}
const QStringList &gWinName()
{
    return tables().name;
}
const QList<qint32> &gWinMinWidth()
{
    return tables().minWidth;
}
const QList<qint32> &gWinMaxWidth()
{
    return tables().maxWidth;
}
const QList<bool> &gWinShowButton()
{
    return tables().showButton;
}

} // namespace shell
