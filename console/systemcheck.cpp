// SPDX-License-Identifier: MIT
#include "console/systemcheck.h"

#include "console/wos.h"
#include "platform/sysinfo.h"
#include "platform/terminate.h"

#include <QPointer>

namespace console {

namespace {
// The version, or 0 with "no answer": every test then fails.
bool version(int *value)
{
    const std::optional<int> answer = platform::systemInfo().systemVersion();
    *value = answer.value_or(0);
    return answer.has_value();
}
} // namespace

bool gAppIsOSX1039()
{
    int v = 0;
    if (!version(&v))
        return false;
    return v >= 0x1039;
}

bool MacRunsTiger()
{
    int v = 0;
    if (!version(&v))
        return false;
    return v >= 0x1040 && v < 0x1050;
}

bool MacRunsLeopard()
{
    int v = 0;
    if (!version(&v))
        return false;
    return v >= 0x1050 && v < 0x1060;
}

void gAppSystemCheck()
{
    if (gAppIsOSX1039())
        return;
    QPointer<wOS> notice = wOS::instance();
    const bool quit = notice->showModal();
    // A closed window ends; nothing of it outlives the check.
    delete notice.data();
    // The program ends only once the notice's own event loop has returned,
    // so the end never unwinds through the window's event handling. Nothing
    // has been loaded yet that would need saving.
    if (quit)
        platform::terminate(0);
}

} // namespace console
