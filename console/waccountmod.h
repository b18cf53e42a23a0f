// SPDX-License-Identifier: MIT
// wAccountMod: the account editor, a sheet of the server window in which the
// operator adds an account, changes an account's password, name and e-mail
// address, or deletes an account with the notes addressed to it. The caller
// shows it, sets Action and, to change or delete, the five field texts, then
// calls Init. Save writes through the note store and reloads the server
// window's account list; Cancel only closes.
//
// The sheet is a dialog centred on its parent window and kept above it.
// It is modal to that window alone: while it is open the parent takes no
// input but its menu bar, its close box and the quit command, so a quit
// still reaches the program (and closes the sheet as Cancel would). Showing
// it returns at once: the event loop, and so the note server's clients,
// keep running while it is open. A closed sheet is discarded; the next use
// builds a new, empty one.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace server {
class cQORDDatabase;
}

namespace console {

class wAccountMod : public QDialog {
    Q_OBJECT
public:
    // The open sheet, or a new one when none is open.
    static wAccountMod &instance();
    // The open sheet or nullptr.
    static wAccountMod *existing();

    ~wAccountMod() override;

    // Attaches the sheet to parent, modal to that window only, centred on it
    // and within the screen, and shows it; returns at once. facing: where
    // the sheet comes from; -1, the default.
    void ShowWithin(QWidget *parent, int facing = -1);
    // Lays the sheet out for Action: heading, the fields that can be edited
    // and the caption of the Save button; then the focus goes to efName.
    void Init();

    // "insert", "update" or "delete"; empty when the sheet is built.
    QString Action;
    // Set by the caller when the account's stored password does not
    // decipher: the field then shows no password, and an update that leaves
    // it empty keeps the stored one instead of storing an empty password.
    bool PasswordUnreadable = false;

    QGroupBox *gb = nullptr;
    QLineEdit *efID = nullptr;
    QLineEdit *efName = nullptr;
    QLineEdit *efUsername = nullptr;
    QLineEdit *efPassword = nullptr;
    QLineEdit *efEmailaddress = nullptr;
    QPushButton *pbCancel = nullptr;
    QPushButton *pbSave = nullptr;
    QLabel *stAction = nullptr;
    // The label of that index of the "st" array (0 Username, 1 Name,
    // 2 Password, 3 ID, 4 Emailaddress), or nullptr.
    QLabel *st(int index) const;

    // The buttons' actions.
    void pbSave_Action();
    void pbCancel_Action();

    // Escape and the window manager's close: Cancel.
    void reject() override;

private:
    wAccountMod();
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void AddMenuHandlers() {}
    // Writes the change of Action; false with nothing written when the
    // sheet must stay open (no store, a user name in use).
    bool save();
    // Closes and discards the sheet.
    void end();

    // Keeps the parent's input away while the sheet is open.
    QPointer<QObject> m_block;
};

} // namespace console
