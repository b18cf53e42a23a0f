// SPDX-License-Identifier: MIT
// The timer that repeats the browse pass while a registration stands.
#pragma once

#include <QTimer>

namespace discovery {

constexpr int kBonjourTaskPeriodMs = 23456;

class cBonjourTask : public QTimer {
    Q_OBJECT
public:
    // Fires every kBonjourTaskPeriodMs from construction until destroyed.
    cBonjourTask();

    // True while its timeout is being handled.
    bool firing() const { return m_firing; }

private:
    bool m_firing = false;
};

} // namespace discovery
