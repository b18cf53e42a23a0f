// SPDX-License-Identifier: MIT
// Modal boxes: message boxes, alerts and error dialogs all pass through here.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

struct ModalBox {
    enum class Icon { None, Note, Caution, Stop };
    Icon icon = Icon::None;
    QString title;
    QString message;      // the main text
    QString explanation;  // the smaller text below it; may be empty
    QStringList buttons{QStringLiteral("OK")};
    int defaultButton = 0;  // index into buttons
};

class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    // Shows the box modally and returns the index of the button chosen.
    virtual int present(const ModalBox &box) = 0;
};

// The presenter in use. The real one shows a QMessageBox; under the
// offscreen platform it writes the texts to standard error and takes the
// default button, since nobody could click.
MessagePresenter &presenter();
// Replaces the presenter (tests); nullptr restores the real one. Not owned.
void setPresenter(MessagePresenter *presenter);

// Shorthand: a box with one OK button and the message.
void showMessage(const QString &message, ModalBox::Icon icon = ModalBox::Icon::None);

// Records every box and answers with the default button (or a set answer).
class RecordingPresenter : public MessagePresenter {
public:
    int present(const ModalBox &box) override
    {
        shown.push_back(box);
        return answer >= 0 ? answer : box.defaultButton;
    }
    QList<ModalBox> shown;
    int answer = -1;
};

}  // namespace platform
