// SPDX-License-Identifier: MIT
// A presenter for tests: records every box and answers with its default
// button (or a set answer).
#pragma once

#include "platform/presenter.h"

#include <QList>

namespace testsupport {

class RecordingPresenter : public platform::MessagePresenter {
public:
    int present(const platform::ModalBox &box) override
    {
        shown.push_back(box);
        return answer >= 0 ? answer : box.defaultButton;
    }
    QList<platform::ModalBox> shown;
    int answer = -1;
};

} // namespace testsupport
