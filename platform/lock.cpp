// SPDX-License-Identifier: MIT
#include "platform/lock.h"

#include <QtGlobal>

namespace platform {

bool Semaphore::take()
{
    Q_ASSERT_X(!m_held, "Semaphore::take", "taken twice by the one thread");
    if (m_held)
        return false;
    m_held = true;
    return true;
}

// A holder whose take was refused never calls this, so the outer hold stays in place.
void Semaphore::give()
{
    m_held = false;
}

} // namespace platform
