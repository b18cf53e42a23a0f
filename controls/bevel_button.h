// SPDX-License-Identifier: MIT
// The picture-skinned push button. It takes the mouse itself, keeps a small
// pressed and rolled-over state and paints from bundle pictures chosen by its
// Type (see bevel_pictures.cpp for the picture sets). Plain push button,
// toggle, a button that stays pressed (Solid), a button that pops up a menu,
// a colour-swatch button with the colour dialog, and a rolled-over look.
//
// The widget's own enabled state (QWidget::isEnabled, "Enabled") decides
// whether presses and the rolled-over look are taken; IsEnabled only chooses
// the disabled pictures. An owner that disables a button sets both. Like
// every property, IsEnabled starts false: set it for the normal pictures.
#pragma once

#include "controls/hcmenu.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>

class QFontMetricsF;

namespace controls {

// The keyboard focus drawn on a skinned control: a frame in the desktop's
// highlight colour just inside the area.
void paintFocusFrame(QPainter &g, const QRect &area);

class cAquaBevelButton : public QWidget {
    Q_OBJECT
public:
    explicit cAquaBevelButton(QWidget *parent = nullptr);
    ~cAquaBevelButton() override;

    // Properties. Setters of what the pictures show schedule a repaint.
    std::int32_t Type() const { return m_type; }
    void setType(std::int32_t type);
    bool IsDown() const { return m_isDown; }
    void setIsDown(bool down);
    // nullptr until Event_Open; a fresh menu after every ReInit.
    std::shared_ptr<HCMenu> Menu() const { return m_menu; }
    void setMenu(std::shared_ptr<HCMenu> menu) { m_menu = std::move(menu); }
    bool HasMenu() const { return m_hasMenu; }
    void setHasMenu(bool on) { m_hasMenu = on; }
    bool IsEnabled() const { return m_isEnabled; }
    void setIsEnabled(bool on);
    QImage Icon() const { return m_icon; }
    QColor IconColor() const { return m_iconColor; }
    void setIconColor(const QColor &colour);
    bool ColorPanel() const { return m_colorPanel; }
    void setColorPanel(bool on) { m_colorPanel = on; }
    bool Solid() const { return m_solid; }
    void setSolid(bool on) { m_solid = on; }
    bool Toggle() const { return m_toggle; }
    void setToggle(bool on) { m_toggle = on; }
    std::int32_t MenuOffset() const { return m_menuOffset; }
    void setMenuOffset(std::int32_t offset) { m_menuOffset = offset; }
    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);
    std::int32_t SubType() const { return m_subType; }
    void setSubType(std::int32_t subType);
    QString ResourceDown() const { return m_resourceDown; }
    void setResourceDown(const QString &name);
    QString ResourceUp() const { return m_resourceUp; }
    void setResourceUp(const QString &name);
    bool Roll() const { return m_roll; }
    void setRoll(bool on) { m_roll = on; }
    bool IsRolled() const { return m_isRolled; }
    void setIsRolled(bool on);
    QString ResourceIdle() const { return m_resourceIdle; }
    void setResourceIdle(const QString &name);
    QString ResourceRoll() const { return m_resourceRoll; }
    void setResourceRoll(const QString &name);

    // The menu that holds the choice of the last opening of Menu (the root
    // or one of its submenus), nullptr when that opening chose nothing.
    std::shared_ptr<HCMenu> ChosenMenu() const { return m_chosenMenu; }

    // When the window opens: empty resource names take ResourceUp, a fresh
    // menu (SelectedItem -1, FontSize 11), IsDown false, then Open. Runs by
    // itself at the first show when the window has not called it.
    void Event_Open();

    // Sets IsDown when it differs; repaints in every case; raises nothing.
    void State(bool down);
    // Rebuilds Icon: a 17 by 14 swatch of IconColor with a darker border.
    void CreateColorIcon();
    // Sets IsDown and repaints; raises nothing.
    void Change(bool down);
    // A fresh menu, IsDown false, raises Open; no resource defaults, no repaint.
    void ReInit();
    // Raises Pressed; no state change, no repaint.
    void Press();
    // Repaints now (the paint event runs before this returns when shown).
    void Refresh();

    // The mouse steps in the button's own coordinates. Event_MouseDown
    // answers whether the press is taken.
    bool Event_MouseDown(int x, int y);
    void Event_MouseUp(int x, int y);
    void Event_MouseEnter();
    void Event_MouseExit();

    // s shortened to fit `width` less the margin: characters are dropped
    // from the end while it is not narrower, then one more, and "..." is
    // appended. Cuts at whole characters.
    static QString CuttedString(const QFontMetricsF &metrics, int width, const QString &s, int margin);

signals:
    void MenuChanged(int item);
    void Pressed();
    void Open();
    void PressingStart();
    void PressingCancel();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    enum class Look { Down, Up, Disabled, Roll };
    void ShowColorPanel();
    void PaintEnabledDown(QPainter &g);
    void PaintEnabledUp(QPainter &g);
    void PaintDisabled(QPainter &g);
    void PaintEnabledRoll(QPainter &g);
    void paintLook(QPainter &g, Look look);
    bool outside(int x, int y) const;

    std::int32_t m_type = 0;
    bool m_isDown = false;
    std::shared_ptr<HCMenu> m_menu;
    bool m_hasMenu = false;
    bool m_isEnabled = false;
    QImage m_icon;
    QColor m_iconColor = Qt::black;
    bool m_colorPanel = false;
    bool m_solid = false;
    bool m_toggle = false;
    std::int32_t m_menuOffset = 0;
    QString m_caption;
    std::int32_t m_subType = 0;
    QString m_resourceDown;
    QString m_resourceUp;
    bool m_roll = false;
    bool m_isRolled = false;
    QString m_resourceIdle;
    QString m_resourceRoll;

    bool m_opened = false;
    bool m_pressTaken = false; // a taken press waits for its release
    bool m_pointerInside = false;
    std::shared_ptr<HCMenu> m_chosenMenu;
    int m_choice = -1; // this opening's choice, -1 none
};

} // namespace controls
