// SPDX-License-Identifier: MIT
#include "console/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

namespace console {

namespace {

// Shows a box modally and returns the index of the chosen button, or passes the box to the
// standard error presenter. While a box's loop runs, its pointer stands in one list shared by
// every presenter, through which closeOpenBoxes() ends the nested loops. setQuitting(true) has to
// come before that call, or code resuming after a closed box could open another.
QList<QPointer<QMessageBox>> &openList()
{
    static QList<QPointer<QMessageBox>> boxes;
    return boxes;
}

bool g_quitting = false;

QMessageBox::Icon iconOf(platform::ModalBox::Icon icon)
{
    switch (icon) {
    case platform::ModalBox::Icon::Note:
        return QMessageBox::Information;
    case platform::ModalBox::Icon::Caution:
        return QMessageBox::Warning;
    case platform::ModalBox::Icon::Stop:
        return QMessageBox::Critical;
    case platform::ModalBox::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

cMessageBoxPresenter::cMessageBoxPresenter(bool showBoxes) : m_showBoxes(showBoxes) {}

bool cMessageBoxPresenter::displayAvailable()
{
    const QString name = QGuiApplication::platformName();
    return qobject_cast<QApplication *>(QCoreApplication::instance()) && name != QLatin1String("offscreen") &&
           name != QLatin1String("minimal");
}

cMessageBoxPresenter::~cMessageBoxPresenter() = default;

int cMessageBoxPresenter::present(const platform::ModalBox &box)
{
    // Quitting outranks m_showBoxes, which only skips the display check.
    if (g_quitting || (!m_showBoxes && !displayAvailable()))
        return m_standardError.present(box);
    // An index out of range is pulled to the nearest button: with three buttons, 5 becomes 2 and
    // -1 becomes 0.
    const int def = box.buttons.isEmpty() ? 0 : qBound(0, box.defaultButton, int(box.buttons.size()) - 1);
    QMessageBox mb;
    mb.setIcon(iconOf(box.icon));
    if (!box.title.isEmpty())
        mb.setWindowTitle(box.title);
    mb.setText(box.message);
    mb.setInformativeText(box.explanation);
    QList<QAbstractButton *> buttons;
    // All buttons share one role, so the answer is found by position in this list, which follows
    // box.buttons.
    for (const QString &caption : box.buttons)
        buttons.push_back(mb.addButton(caption, QMessageBox::AcceptRole));
    if (!buttons.isEmpty()) {
        mb.setDefaultButton(qobject_cast<QPushButton *>(buttons.value(def)));
        // Escape then answers as the default button does.
        mb.setEscapeButton(buttons.value(def));
    }
    // The box takes the keyboard; Ctrl+Q still asks the program to quit.
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &mb);
    QObject::connect(quit, &QShortcut::activated, &mb, [this] {
        if (quitRequest)
            quitRequest();
    });

    // The box lives on the stack, so it is listed only while exec() runs.
    openList().push_back(&mb);
    mb.exec();
    openList().removeAll(QPointer<QMessageBox>(&mb));
    // A clicked button outside the list, or none, gives -1 and so the default index.
    const int chosen = int(buttons.indexOf(mb.clickedButton()));
    return chosen >= 0 ? chosen : def;
}

int cMessageBoxPresenter::openBoxes()
{
    int n = 0;
    for (const QPointer<QMessageBox> &b : openList())
        if (b)
            ++n;
    return n;
}

void cMessageBoxPresenter::setQuitting(bool quitting)
{
    g_quitting = quitting;
}

void cMessageBoxPresenter::closeOpenBoxes()
{
    // Innermost first: an outer box's loop ends only after the inner one's.
    const QList<QPointer<QMessageBox>> boxes = openList();
    // Walks a copy, since the shared list may change during a click.
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
        QMessageBox *b = it->data();
        if (!b)
            continue;
        // A box without captions was given no default button; done(0) ends its loop and present()
        // returns 0.
        if (QAbstractButton *button = b->defaultButton())
            button->click();
        else
            b->done(0);
    }
}

} // namespace console
