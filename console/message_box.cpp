// SPDX-License-Identifier: MIT
#include "console/message_box.h"

#include "console/wserver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace console {

namespace {

// The open boxes of all presenters, oldest first; closeOpenBoxes() relies on that order. A
// QPointer turns null when its box is deleted, so readers of the list test each entry.
QList<QPointer<QMessageBox>> &openList()
{
    static QList<QPointer<QMessageBox>> boxes;
    return boxes;
}

// Shared by all presenters, and it outranks m_showBoxes: once set, even a presenter told to show
// boxes writes to standard error.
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

// Forces the index into the range of the buttons: with three buttons, 7 gives 2 and -1 gives 0.
// Without buttons it is 0.
int defaultIndex(const platform::ModalBox &box)
{
    return box.buttons.isEmpty() ? 0 : qBound(0, box.defaultButton, int(box.buttons.size()) - 1);
}

// Fills the box with the texts and buttons; the buttons in their order.
QList<QAbstractButton *> fill(QMessageBox &mb, const platform::ModalBox &box)
{
    mb.setIcon(iconOf(box.icon));
    // A title bar without a title shows the program's name on most desktops;
    // the box says whose it is.
    mb.setWindowTitle(box.title.isEmpty() ? QStringLiteral("VornelSubServer") : box.title);
    mb.setText(box.message);
    mb.setInformativeText(box.explanation);
    QList<QAbstractButton *> buttons;
    for (const QString &caption : box.buttons)
        buttons.push_back(mb.addButton(caption, QMessageBox::AcceptRole));
    // With no captions QMessageBox supplies its own OK button. That button is not in the returned
    // list, so present() answers with the default index, 0.
    if (!buttons.isEmpty()) {
        const int def = defaultIndex(box);
        mb.setDefaultButton(qobject_cast<QPushButton *>(buttons.value(def)));
        // Esc and the title bar's close box count as the default button, so leaving the box that
        // way gives the default answer.
        mb.setEscapeButton(buttons.value(def));
    }
    return buttons;
}

// The box takes the keyboard; Ctrl+Q still asks the program to quit.
void addQuitShortcut(QMessageBox *mb, const std::function<void()> &quitRequest)
{
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), mb);
    // The request is captured by value: an open box keeps the one it was given, even if the
    // presenter's member changes or the presenter goes away.
    QObject::connect(quit, &QShortcut::activated, mb, [quitRequest] {
        if (quitRequest)
            quitRequest();
    });
}

} // namespace

cMessageBoxPresenter::cMessageBoxPresenter(bool showBoxes) : m_showBoxes(showBoxes) {}

bool cMessageBoxPresenter::displayAvailable()
{
    const QString name = QGuiApplication::platformName();
    // The cast fails when only a QCoreApplication runs, where no widget can be made.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) && name != QLatin1String("offscreen") &&
           name != QLatin1String("minimal");
}

cMessageBoxPresenter::~cMessageBoxPresenter() = default;

bool cMessageBoxPresenter::showsBoxes() const
{
    return !g_quitting && (m_showBoxes || displayAvailable());
}

QWidget *cMessageBoxPresenter::ownerWindow()
{
    // An active modal widget comes first, since it blocks the windows behind it.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    wServer *server = wServer::existing();
    // A server window that exists but is hidden is no owner; the box then has none.
    return server && server->isVisible() ? server : nullptr;
}

int cMessageBoxPresenter::present(const platform::ModalBox &box)
{
    if (!showsBoxes())
        return m_standardError.present(box);
    const int def = defaultIndex(box);
    QMessageBox mb(ownerWindow());
    const QList<QAbstractButton *> buttons = fill(mb, box);
    addQuitShortcut(&mb, quitRequest);

    // Listed before exec(), whose event loop is where closeOpenBoxes() can reach the box, and
    // removed before this stack object ends.
    openList().push_back(&mb);
    mb.exec();
    openList().removeAll(QPointer<QMessageBox>(&mb));
    // The position in the list is the index in box.buttons. A box ended without one of these
    // buttons gives -1, which becomes the default.
    const int chosen = int(buttons.indexOf(mb.clickedButton()));
    return chosen >= 0 ? chosen : def;
}

void cMessageBoxPresenter::notify(const platform::ModalBox &box)
{
    if (box.oncePerRun) {
        // Two notices are the same when message and explanation match; title, icon and buttons do
        // not count.
        const QString key = box.message + QLatin1Char('\n') + box.explanation;
        if (m_shownOnce.contains(key)) {
            m_standardError.present(box);
            return;
        }
        m_shownOnce.insert(key);
    }
    if (!showsBoxes()) {
        m_standardError.present(box);
        return;
    }
    // The box and the request are copied and the presenter is not captured, so the notice can
    // still open after the presenter is gone. For the same reason the branch below uses a
    // StderrPresenter of its own.
    QTimer::singleShot(0, qApp, [box, quitRequest = quitRequest] {
        // The program may have begun to quit meanwhile: then nobody is left
        // to read it on a screen.
        if (g_quitting) {
            platform::StderrPresenter().present(box);
            return;
        }
        auto *mb = new QMessageBox(ownerWindow());
        mb->setAttribute(Qt::WA_DeleteOnClose);
        // A notice blocks nothing: the operator may read it later.
        mb->setWindowModality(Qt::NonModal);
        fill(*mb, box);
        addQuitShortcut(mb, quitRequest);
        openList().push_back(mb);
        // The entry goes as soon as the notice finishes, so openBoxes() stops counting it without
        // waiting for its deletion.
        QObject::connect(mb, &QDialog::finished, mb, [mb] { openList().removeAll(QPointer<QMessageBox>(mb)); });
        mb->show();
    });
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
    // The loop walks a copy, because clicking a notice's button removes its entry from openList()
    // at once.
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
        QMessageBox *b = it->data();
        if (!b)
            continue;
        // A click, unlike done(), records the clicked button, which present() needs to find its
        // index. Only a box without a default button is ended directly.
        if (QAbstractButton *button = b->defaultButton())
            button->click();
        else
            b->done(0);
    }
}

} // namespace console
