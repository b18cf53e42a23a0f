// SPDX-License-Identifier: MIT
// The agreement viewer: the program's end-user licence agreement as
// read-only text between the program's name and the copyright line.
#pragma once

#include <QMainWindow>

class QCloseEvent;

namespace console {

// A floating window with a close box and a minimise box, titled "End User
// License Agreement": the shared menu bar over a content area of 340 by 360,
// fixed. It has an entry in the Window menu while it is open. The controls
// lie in the content area and carry their control names as object names:
// "EUL" (the agreement text), "stCopyRight", "stProgramName". The window
// deletes itself when it closes.
class wLicAgreement : public QMainWindow {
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

    // The area below the menu bar that holds the controls.
    QWidget *content() const { return m_content; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // owner: the window it stays in front of (the server window), or none.
    explicit wLicAgreement(QWidget *owner);
    void CreateControls();
    void Event_Open();
    void Event_Close();

    QWidget *m_content = nullptr;
};

} // namespace console
