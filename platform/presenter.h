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
    QString message;     // the main text
    QString explanation; // the smaller text below it; may be empty
    QStringList buttons{QStringLiteral("OK")};
    int defaultButton = 0; // index into buttons
    // A notice that a person needs to read once: a presenter that shows
    // boxes shows it the first time in a run of the program, and writes the
    // later ones to standard error.
    bool oncePerRun = false;
};

class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    // Shows the box modally and returns the index of the button chosen.
    virtual int present(const ModalBox &box) = 0;
    // Shows the box and returns at once, without waiting for an answer: for
    // notices whose answer changes nothing, so that whoever raised them goes
    // on (a start-up that nobody watches is not held up). By default the box
    // is presented as any other, which returns at once where nobody clicks.
    virtual void notify(const ModalBox &box) { present(box); }
};

// Writes the box's texts to standard error and takes its default button:
// the form for a program with nobody at a screen. The windowed program
// installs a presenter that shows real boxes.
class StderrPresenter : public MessagePresenter {
public:
    int present(const ModalBox &box) override;
};

// The presenter in use: the one set last, else a StderrPresenter.
MessagePresenter &presenter();
// Replaces the presenter; nullptr restores the standard-error form. Not owned.
void setPresenter(MessagePresenter *presenter);

// Shorthand: a box with one OK button and the message.
void showMessage(const QString &message, ModalBox::Icon icon = ModalBox::Icon::None);

} // namespace platform
