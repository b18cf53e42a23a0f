// SPDX-License-Identifier: MIT
#include "console/accessibility.h"

#include "console/clamp.h"
#include "controls/bevel_button.h"
#include "controls/cslideswitch.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

namespace console {

namespace {

const char *const kHiddenProperty = "vssAccessibleHidden";

// The children a person meets: those marked hidden are passed over.
QList<QWidget *> shownChildren(const QWidget *widget)
{
    QList<QWidget *> out;
    for (QObject *o : widget->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && !w->isWindow() && !accessibleHidden(w))
            out << w;
    }
    return out;
}

// A plain container (the content area, a page) whose hidden children are
// not in the tree.
class cContainerAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    int childCount() const override { return int(shownChildren(widget()).size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> children = shownChildren(widget());
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index))
                                                     : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return int(shownChildren(widget()).indexOf(static_cast<QWidget *>(child->object())));
    }
};

// The listen switch: a toggle button (a checkable button), checked while on;
// its action turns it over.
class cSwitchAccessible : public QAccessibleWidget {
public:
    explicit cSwitchAccessible(controls::cSlideSwitch *s) : QAccessibleWidget(s, QAccessible::Button) {}
    controls::cSlideSwitch *control() const { return static_cast<controls::cSlideSwitch *>(widget()); }
    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        st.checkable = true;
        st.checked = control()->Status();
        return st;
    }
    QStringList actionNames() const override { return {toggleAction(), pressAction()}; }
    void doAction(const QString &action) override
    {
        if (action == toggleAction() || action == pressAction())
            control()->Switch(!control()->Status());
    }
    QStringList keyBindingsForAction(const QString &) const override { return {QStringLiteral("Space")}; }
};

// A status lamp: a label whose name is the state it shows.
class cLampAccessible : public QAccessibleWidget {
public:
    explicit cLampAccessible(QWidget *lamp) : QAccessibleWidget(lamp, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override
    {
        auto *lamp = static_cast<cLamp *>(widget());
        if (t == QAccessible::Name && lamp->Description)
            return lamp->Description();
        return QAccessibleWidget::text(t);
    }
};

// A picture-skinned push button ("+", "−"): unavailable while it shows its
// disabled look or takes no press; its action presses it.
class cBevelAccessible : public QAccessibleWidget {
public:
    explicit cBevelAccessible(controls::cAquaBevelButton *b) : QAccessibleWidget(b, QAccessible::Button) {}
    controls::cAquaBevelButton *control() const { return static_cast<controls::cAquaBevelButton *>(widget()); }
    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        st.disabled = !control()->isEnabled() || !control()->IsEnabled();
        return st;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &action) override
    {
        if (action == pressAction() && control()->isEnabled() && control()->IsEnabled())
            control()->Press();
    }
};

QAccessibleInterface *consoleFactory(const QString &, QObject *object)
{
    if (auto *s = qobject_cast<controls::cSlideSwitch *>(object))
        return new cSwitchAccessible(s);
    if (auto *b = qobject_cast<controls::cAquaBevelButton *>(object))
        return new cBevelAccessible(b);
    if (auto *lamp = qobject_cast<cLamp *>(object))
        return new cLampAccessible(lamp);
    // Plain containers: exactly QWidget, not a subclass with its own
    // interface.
    if (object && object->isWidgetType() && object->metaObject() == &QWidget::staticMetaObject)
        return new cContainerAccessible(static_cast<QWidget *>(object), QAccessible::Client);
    return nullptr;
}

} // namespace

void installConsoleAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&consoleFactory);
}

void setAccessibleHidden(QWidget *widget)
{
    if (widget)
        widget->setProperty(kHiddenProperty, true);
}

bool accessibleHidden(const QWidget *widget)
{
    return widget && widget->property(kHiddenProperty).toBool();
}

void setLampDescription(QWidget *lamp, std::function<QString()> description)
{
    if (auto *l = qobject_cast<cLamp *>(lamp))
        l->Description = std::move(description);
}

void notifySwitchState(QWidget *slideSwitch)
{
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(slideSwitch, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace console
