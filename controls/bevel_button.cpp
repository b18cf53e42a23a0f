// SPDX-License-Identifier: MIT
#include "controls/bevel_button.h"

#include <QColorDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <algorithm>

namespace controls {

namespace {

// The next shorter text: one whole character less at the end.
QString dropLastCharacter(const QString &s)
{
    if (s.isEmpty())
        return s;
    // Counts in UTF-16 units. For "x" plus one surrogate pair the size is 3 and cut starts at 2,
    // between the halves; stepping back to 1 leaves "x" and no lone half.
    qsizetype cut = s.size() - 1;
    if (cut > 0 && s.at(cut).isLowSurrogate() && s.at(cut - 1).isHighSurrogate())
        --cut;
    return s.left(cut);
}

// Where a prefix of `length` units may end: never between the halves of a
// surrogate pair.
qsizetype wholeCharacters(const QString &s, qsizetype length)
{
    // For "a" plus one surrogate pair, length 2 would split the pair and becomes 1; lengths 1 and
    // 3 stay as they are.
    if (length > 0 && length < s.size() && s.at(length).isLowSurrogate() && s.at(length - 1).isHighSurrogate())
        return length - 1;
    return length;
}

std::shared_ptr<HCMenu> freshMenu()
{
    // Each call makes a new object, so whoever still holds the previous menu keeps it unchanged.
    // SelectedItem starts at -1 because 0 is already a valid choice in Event_MouseDown.
    auto menu = std::make_shared<HCMenu>();
    menu->SelectedItem = -1;
    menu->FontSize = 11;
    return menu;
}

} // namespace

cAquaBevelButton::cAquaBevelButton(QWidget *parent) : QWidget(parent)
{
    // The rolled-over look is driven by the enter, leave and move handlers, so Qt's own hover
    // repaints are not needed. Without a focus policy a click leaves the keyboard focus where it
    // was.
    setAttribute(Qt::WA_Hover, false);
    setFocusPolicy(Qt::NoFocus);
}

cAquaBevelButton::~cAquaBevelButton() = default;

void cAquaBevelButton::setType(std::int32_t type)
{
    m_type = type;
    update();
}

void cAquaBevelButton::setIsDown(bool down)
{
    // The setters use update(), which Qt may merge into one later paint; State and Change go
    // through Refresh and paint at once.
    m_isDown = down;
    update();
}

void cAquaBevelButton::setIsEnabled(bool on)
{
    m_isEnabled = on;
    update();
}

void cAquaBevelButton::setIconColor(const QColor &colour)
{
    // Icon keeps its old swatch until CreateColorIcon is called.
    m_iconColor = colour;
    update();
}

void cAquaBevelButton::setCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void cAquaBevelButton::setSubType(std::int32_t subType)
{
    m_subType = subType;
    update();
}

void cAquaBevelButton::setResourceDown(const QString &name)
{
    m_resourceDown = name;
    update();
}

void cAquaBevelButton::setResourceUp(const QString &name)
{
    m_resourceUp = name;
    update();
}

void cAquaBevelButton::setIsRolled(bool on)
{
    m_isRolled = on;
    update();
}

void cAquaBevelButton::setResourceIdle(const QString &name)
{
    m_resourceIdle = name;
    update();
}

void cAquaBevelButton::setResourceRoll(const QString &name)
{
    m_resourceRoll = name;
    update();
}

void cAquaBevelButton::Event_Open()
{
    // Set first, so that the first show does not run the opening a second time. The names below
    // are copied once: a later setResourceUp does not reach them.
    m_opened = true;
    if (m_resourceDown.isEmpty())
        m_resourceDown = m_resourceUp;
    if (m_resourceIdle.isEmpty())
        m_resourceIdle = m_resourceUp;
    if (m_resourceRoll.isEmpty())
        m_resourceRoll = m_resourceUp;
    ReInit();
}

void cAquaBevelButton::ReInit()
{
    m_opened = true;
    // Replaces any menu set before. Open comes last, so its receivers already find the new menu
    // and can fill it.
    m_menu = freshMenu();
    m_isDown = false;
    emit Open();
}

void cAquaBevelButton::State(bool down)
{
    if (m_isDown != down)
        m_isDown = down;
    Refresh();
}

void cAquaBevelButton::Change(bool down)
{
    m_isDown = down;
    Refresh();
}

void cAquaBevelButton::Press()
{
    emit Pressed();
}

void cAquaBevelButton::Refresh()
{
    // Painting at once matters in Event_MouseDown: the pressed picture is on screen before the
    // menu opens and holds up the call.
    if (isVisible())
        repaint();
}

void cAquaBevelButton::CreateColorIcon()
{
    QImage icon(17, 14, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    float h = 0, s = 0, v = 0;
    m_iconColor.toHsv().getHsvF(&h, &s, &v);
    // An achromatic colour has no hue; any hue gives the same grey.
    h = std::max(h, 0.0f);
    // A value below 0 is taken as 0 (black).
    auto shade = [&](float darker) { return QColor::fromHsvF(h, s, std::clamp(v - darker, 0.0f, 1.0f)); };
    QPainter p(&icon);
    // Four layers, each covering part of the last. With a value of 0.8 the whole area gets 0.6,
    // the two crossing rectangles 0.7, and the inner 15 by 12 gets 0.8, so only the four corner
    // pixels keep the darkest shade.
    p.fillRect(0, 0, 17, 14, shade(0.2f));
    p.fillRect(1, 0, 15, 14, shade(0.1f));
    p.fillRect(0, 1, 17, 12, shade(0.1f));
    p.fillRect(1, 1, 15, 12, shade(0.0f));
    p.end();
    m_icon = icon;
}

QString cAquaBevelButton::CuttedString(const QFontMetricsF &metrics, int width, const QString &s, int margin)
{
    const double limit = double(width) - double(margin);
    auto fits = [&](qsizetype length) { return metrics.horizontalAdvance(s.left(length)) < limit; };
    if (s.isEmpty() || fits(s.size()))
        return s;
    // The longest start that fits, found by halving rather than by dropping
    // one character at a time, so a very long text costs a few measurements.
    qsizetype low = 0;
    qsizetype high = s.size(); // does not fit
    // Invariant: low fits or is 0, high does not fit. With 10 units per character, limit 55 and 8
    // characters, mid runs 4, 6, 5 and ends at low 5; one more is dropped, giving 4 characters and
    // "...". If not even one fits, the result is "..." alone.
    while (high - low > 1) {
        const qsizetype mid = low + (high - low) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid;
    }
    return dropLastCharacter(s.left(wholeCharacters(s, low))) + QStringLiteral("...");
}

bool cAquaBevelButton::outside(int x, int y) const
{
    // The far edges count as inside: on a button 23 wide, x = 23 is inside and x = 24 is outside.
    return x < 0 || y < 0 || x > width() || y > height();
}

bool cAquaBevelButton::Event_MouseDown(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    if (!isEnabled())
        return false;
    // Only a toggle that is already down goes up on a press. It then raises PressingCancel, and
    // its release raises no Pressed, because Event_MouseUp stops at a button that is up.
    if (!m_toggle || !m_isDown) {
        m_isDown = true;
        emit PressingStart();
    } else {
        m_isDown = false;
        emit PressingCancel();
    }
    Refresh();

    // Forgets the previous opening, so that a menu closed without a choice cannot report the old
    // one.
    m_choice = -1;
    m_chosenMenu.reset();
    if (m_hasMenu && m_menu) {
        const QPoint origin = mapToGlobal(QPoint(0, 0));
        // An offset of 0 means the button's own height. With the origin at (200, 300) and height
        // 22 the menu opens at (201, 322); with offset 5, at (201, 305). The sums are 64-bit, so
        // an extreme offset is clamped instead of overflowing.
        const int offset = m_menuOffset != 0 ? m_menuOffset : height();
        const qint64 px = qint64(origin.x()) + 1;
        const qint64 py = qint64(origin.y()) + offset;
        auto menu = m_menu; // the owner may replace Menu while it is shown
        m_chosenMenu = menu->Open(std::int32_t(std::clamp<qint64>(px, INT32_MIN, INT32_MAX)),
                                  std::int32_t(std::clamp<qint64>(py, INT32_MIN, INT32_MAX)));
        if (m_chosenMenu && m_chosenMenu->SelectedItem >= 0)
            m_choice = m_chosenMenu->SelectedItem;
        else
            m_chosenMenu.reset();
    }
    return true;
}

void cAquaBevelButton::Event_MouseUp(int x, int y)
{
    if (outside(x, y)) {
        m_isDown = false;
        emit PressingCancel();
        Refresh();
    }
    // Nothing left to finish: the press was cancelled, or a toggle was just released. A menu
    // choice still passes, even if the button has come up meanwhile.
    if (!m_isDown && m_choice < 0)
        return;
    // A Solid button stays down after the release; a toggle needs this too, or it would come up
    // again here.
    if (!m_solid) {
        m_isDown = false;
        Refresh();
    }
    if (m_hasMenu) {
        const int choice = m_choice;
        // Cleared before the signal, so each choice is reported once, whatever a receiver does. A
        // menu button raises MenuChanged and never reaches the Pressed below.
        m_choice = -1;
        if (choice >= 0)
            emit MenuChanged(choice);
        return;
    }
    // The dialog runs to its end first, so receivers of Pressed read the new IconColor. Pressed
    // follows a cancelled dialog as well.
    if (m_colorPanel)
        ShowColorPanel();
    emit Pressed();
}

void cAquaBevelButton::Event_MouseEnter()
{
    setCursor(Qt::ArrowCursor);
    // Coming back with the button held does not press it again: after a cancel by leaving, the
    // release does nothing.
    if (isEnabled() && !m_isDown && m_roll) {
        m_isRolled = true;
        Refresh();
    }
}

void cAquaBevelButton::Event_MouseExit()
{
    // Solid and menu buttons stay down when the pointer leaves; the others cancel the press at
    // once.
    if (!m_hasMenu && !m_solid && m_isDown) {
        m_isDown = false;
        emit PressingCancel();
        Refresh();
    }
    if (m_isRolled) {
        m_isRolled = false;
        Refresh();
    }
}

void cAquaBevelButton::ShowColorPanel()
{
    // A cancelled dialog returns an invalid colour, and both colour and swatch stay as they were.
    const QColor chosen = QColorDialog::getColor(m_iconColor, this, QStringLiteral("Colors"));
    if (!chosen.isValid())
        return;
    m_iconColor = chosen;
    CreateColorIcon();
    Refresh();
}

void cAquaBevelButton::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_opened)
        Event_Open();
}

void cAquaBevelButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    // Seeds the inside state that mouseMoveEvent compares with, even if no enter event came before
    // the press.
    m_pointerInside = true;
    if (!Event_MouseDown(at.x(), at.y()))
        return;
    // A menu takes the release that ends it, so for a menu button the press
    // ends as soon as the menu has closed, as a release where the press was;
    // a release that may still come later belongs to no press.
    if (m_hasMenu) {
        m_pressTaken = false;
        Event_MouseUp(at.x(), at.y());
        return;
    }
    m_pressTaken = true;
}

void cAquaBevelButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !m_pressTaken)
        return;
    // Cleared before the call, because Event_MouseUp may open the colour dialog or run receivers;
    // enter and leave events must count again by then.
    m_pressTaken = false;
    const QPoint at = event->position().toPoint();
    Event_MouseUp(at.x(), at.y());
}

void cAquaBevelButton::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    // While the button is held the pointer belongs to it, so its leaving
    // and coming back are seen here.
    if (!m_pressTaken)
        return;
    const QPoint at = event->position().toPoint();
    const bool inside = !outside(at.x(), at.y());
    if (inside == m_pointerInside)
        return;
    m_pointerInside = inside;
    if (inside)
        Event_MouseEnter();
    else
        Event_MouseExit();
}

void cAquaBevelButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click is a click like the first.
    mousePressEvent(event);
}

void cAquaBevelButton::enterEvent(QEnterEvent *event)
{
    event->accept();
    // During a held press mouseMoveEvent does the tracking; m_pointerInside keeps one crossing
    // from being handled twice.
    if (m_pressTaken || m_pointerInside)
        return;
    m_pointerInside = true;
    Event_MouseEnter();
}

void cAquaBevelButton::leaveEvent(QEvent *event)
{
    event->accept();
    if (m_pressTaken || !m_pointerInside)
        return;
    m_pointerInside = false;
    Event_MouseExit();
}

void cAquaBevelButton::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    // A button the window lets the keyboard reach: Space or Return presses
    // it as a click would (a menu button has no keyboard press).
    const int key = event->key();
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat() &&
        isEnabled() && !m_hasMenu)
        emit Pressed();
}

void cAquaBevelButton::focusInEvent(QFocusEvent *)
{
    update();
}

void cAquaBevelButton::focusOutEvent(QFocusEvent *)
{
    update();
}

void cAquaBevelButton::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

void cAquaBevelButton::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
}

void cAquaBevelButton::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    if (!m_isEnabled)
        PaintDisabled(g);
    else if (m_isDown)
        PaintEnabledDown(g);
    else if (m_isRolled)
        PaintEnabledRoll(g);
    else
        PaintEnabledUp(g);
    if (hasFocus())
        paintFocusFrame(g, rect());
}

void paintFocusFrame(QPainter &g, const QRect &area)
{
    // The desktop's highlight colour, two pixels wide, inside the control.
    g.save();
    g.setRenderHint(QPainter::Antialiasing);
    QPen pen(QGuiApplication::palette().color(QPalette::Highlight), 2);
    g.setPen(pen);
    g.setBrush(Qt::NoBrush);
    g.drawRoundedRect(QRectF(area).adjusted(1, 1, -1, -1), 3, 3);
    g.restore();
}

} // namespace controls
