// SPDX-License-Identifier: MIT
#include "platform/presenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

namespace platform {

namespace {
bool headless()
{
    const QString name = QGuiApplication::platformName();
    return !qobject_cast<QApplication *>(QCoreApplication::instance()) || name == QLatin1String("offscreen") ||
           name == QLatin1String("minimal");
}

class RealPresenter : public MessagePresenter {
public:
    int present(const ModalBox &box) override
    {
        const int def = box.buttons.isEmpty() ? 0 : qBound(0, box.defaultButton, int(box.buttons.size()) - 1);
        if (headless()) {
            // Nobody can click: say what the box says and take its default.
            QByteArray text = "VornelSubServer: " + box.message.toUtf8();
            if (!box.explanation.isEmpty())
                text += " — " + box.explanation.toUtf8();
            if (!box.buttons.isEmpty())
                text += " [" + box.buttons.value(def).toUtf8() + "]";
            std::fprintf(stderr, "%s\n", text.constData());
            std::fflush(stderr);
            return def;
        }
        QMessageBox mb;
        switch (box.icon) {
        case ModalBox::Icon::None: mb.setIcon(QMessageBox::NoIcon); break;
        case ModalBox::Icon::Note: mb.setIcon(QMessageBox::Information); break;
        case ModalBox::Icon::Caution: mb.setIcon(QMessageBox::Warning); break;
        case ModalBox::Icon::Stop: mb.setIcon(QMessageBox::Critical); break;
        }
        if (!box.title.isEmpty())
            mb.setWindowTitle(box.title);
        mb.setText(box.message);
        mb.setInformativeText(box.explanation);
        QList<QAbstractButton *> buttons;
        for (const QString &caption : box.buttons)
            buttons.push_back(mb.addButton(caption, QMessageBox::AcceptRole));
        if (!buttons.isEmpty())
            mb.setDefaultButton(qobject_cast<QPushButton *>(buttons.value(def)));
        mb.exec();
        const int chosen = int(buttons.indexOf(mb.clickedButton()));
        return chosen >= 0 ? chosen : def;
    }
};

MessagePresenter *g_presenter = nullptr;
}  // namespace

MessagePresenter &presenter()
{
    static RealPresenter real;
    return g_presenter ? *g_presenter : real;
}

void setPresenter(MessagePresenter *p)
{
    g_presenter = p;
}

void showMessage(const QString &message, ModalBox::Icon icon)
{
    ModalBox box;
    box.icon = icon;
    box.message = message;
    presenter().present(box);
}

}  // namespace platform
