// SPDX-License-Identifier: MIT
// The message boxes of the windowed program: each box is a modal QMessageBox.
// Without a display (the offscreen platform) the boxes go to standard error
// as the platform layer writes them.
//
// A quit request that comes while a box is open closes every open box as
// its default button would, so a program that nobody watches still quits.
#pragma once

#include "platform/presenter.h"

#include <functional>

namespace console {

class cMessageBoxPresenter : public platform::MessagePresenter {
public:
    // showBoxes: real boxes even on the offscreen platform (tests).
    explicit cMessageBoxPresenter(bool showBoxes = false);
    ~cMessageBoxPresenter() override;

    int present(const platform::ModalBox &box) override;

    // Called by Ctrl+Q inside an open box.
    std::function<void()> quitRequest;

    // A QApplication on a platform with a screen (not offscreen or minimal).
    static bool displayAvailable();
    // Boxes open now (nested boxes count each).
    static int openBoxes();
    // Closes every open box with its default button; each present() then
    // returns that button's index.
    static void closeOpenBoxes();
    // While the program quits, a new box opens no more: it is written to
    // standard error and answered with its default button at once.
    static void setQuitting(bool quitting);

private:
    bool m_showBoxes;
    platform::StderrPresenter m_standardError;
};

} // namespace console
