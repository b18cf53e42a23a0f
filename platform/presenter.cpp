// SPDX-License-Identifier: MIT
#include "platform/presenter.h"

#include <cstdio>

namespace platform {

namespace {
MessagePresenter *g_presenter = nullptr;
}

int StderrPresenter::present(const ModalBox &box)
{
    // Keeps the index inside the list: with two buttons, 5 becomes 1 and -1 becomes 0. An empty
    // list is handled apart because qBound needs an upper bound that is not below the lower.
    const int def = box.buttons.isEmpty() ? 0 : qBound(0, box.defaultButton, int(box.buttons.size()) - 1);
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

MessagePresenter &presenter()
{
    // Lives until the program ends, so the returned reference stays valid when no presenter is
    // set.
    static StderrPresenter standardError;
    return g_presenter ? *g_presenter : standardError;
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
    // The chosen index is dropped, as one button leaves nothing to choose.
    presenter().present(box);
}

} // namespace platform
