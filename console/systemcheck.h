// SPDX-License-Identifier: MIT
// Operating-system version tests and the start-up system check.
#pragma once

namespace console {

// The version tests read platform::systemInfo().systemVersion() (0x1039 is
// 10.3.9); a system that gives no answer fails every test.
bool gAppIsOSX1039();  // version >= 0x1039
bool MacRunsTiger();   // 0x1040 <= version < 0x1050
bool MacRunsLeopard(); // 0x1050 <= version < 0x1060

// First step of start-up. When gAppIsOSX1039() is false, shows the notice
// window wOS modally and waits until it closes. OK in the notice ends the
// program with exit code 0 (platform::terminate) and this never returns;
// closing the notice with its close box returns, and start-up goes on as if
// the check had passed. A passing check returns at once, creating nothing.
void gAppSystemCheck();

} // namespace console
