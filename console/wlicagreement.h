// SPDX-License-Identifier: MIT
// The agreement viewer: the program's end-user licence agreement as
// read-only text between the program's name and the copyright line.
#pragma once

#include <QWidget>

class QCloseEvent;

namespace console {

// 340 by 360, fixed, a floating window with a close box and a minimise box,
// titled "End User License Agreement". It has an entry in the Window menu
// while it is open. Children carry their control names as object names:
// "EUL" (the agreement text), "stCopyRight", "stProgramName". The window
// deletes itself when it closes.
class wLicAgreement : public QWidget {
    Q_OBJECT
public:
    // The open viewer, or a new one, built and opened (Window-menu entry
    // added, centred) and visible.
    static wLicAgreement *instance();
    // The open viewer or nullptr.
    static wLicAgreement *existing();

    ~wLicAgreement() override;

    // Makes the viewer visible and brings it to the front.
    void Show();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    wLicAgreement();
    void CreateControls();
    void Event_Open();
    void Event_Close();
};

}  // namespace console
