// SPDX-License-Identifier: MIT
// The message boxes of the windowed program. A box that asks (present) is a
// modal QMessageBox; a notice (notify) opens without holding its caller and
// without blocking any window. Every box stands centred on the window it
// belongs to: the one the operator works in, else the server window.
// Without a display (the offscreen platform) the boxes go to standard error
// as the platform layer writes them.
//
// A quit request that comes while a box is open closes every open box as
// its default button would, so a program that nobody watches still quits.
#pragma once

#include "platform/presenter.h"

#include <QSet>
#include <QString>
#include <functional>

class QWidget;

namespace console {

class cMessageBoxPresenter : public platform::MessagePresenter {
public:
    // showBoxes: real boxes even on the offscreen platform (tests).
    explicit cMessageBoxPresenter(bool showBoxes = false);
    ~cMessageBoxPresenter() override;

    int present(const platform::ModalBox &box) override;
    // Opens the box once the event being handled is done (so at start-up it
    // stands over the server window, which is shown by then) and returns at
    // once. A box marked oncePerRun that this presenter has opened before
    // goes to standard error instead.
    void notify(const platform::ModalBox &box) override;

    // Called by Ctrl+Q inside an open box.
    std::function<void()> quitRequest;

    // A QApplication on a platform with a screen (not offscreen or minimal).
    static bool displayAvailable();
    // Boxes open now (nested boxes count each), notices included.
    static int openBoxes();
    // Closes every open box with its default button; each present() then
    // returns that button's index.
    static void closeOpenBoxes();
    // While the program quits, a new box opens no more: it is written to
    // standard error and answered with its default button at once.
    static void setQuitting(bool quitting);
    // The window a box opened now is centred on; nullptr when none is shown.
    static QWidget *ownerWindow();

private:
    bool showsBoxes() const;

    bool m_showBoxes;
    platform::StderrPresenter m_standardError;
    QSet<QString> m_shownOnce;
};

} // namespace console
