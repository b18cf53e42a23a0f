// SPDX-License-Identifier: MIT
// The About box: the program's name, version and build number, the maker's
// logo, the copyright text with the credits, the note on client licences and
// the button that opens the licence agreement.
#pragma once

#include <QMainWindow>
#include <QString>

class QKeyEvent;

namespace console {

// The build number the version text carries after the version.
extern const char *const kBuildNumber;

// "Version" (localised), a blank, the long version, " (", the build number
// and ")". An empty long version leaves two blanks before the parenthesis.
QString wAboutVersionText(const QString &longVersion);

// The About box: the shared menu bar over a content area of 260 by 420,
// fixed, a close box only. The controls lie in the content area and carry
// their control names as object names; the text-and-shadow pairs are
// "stTitle0", "stAppVersion0", "stCopy0" (black) over "stTitle1",
// "stAppVersion1", "stCopy1" (their white copies), then "stLicense",
// "cvUlmora" and "bbAgreement". The window deletes itself when it closes.
class wAbout : public QMainWindow {
    Q_OBJECT
public:
    // The open About box, or a new one, built and opened (centred, backdrop
    // laid, titled and visible).
    static wAbout *instance();
    // The open About box or nullptr.
    static wAbout *existing();

    ~wAbout() override;

    // Makes the box visible and brings it to the front.
    void Show();

    // The area below the menu bar that holds the controls and the backdrop.
    QWidget *content() const { return m_content; }

    // Closes the box; the Close window command while the box is in front.
    bool _miCloseWindow_Action();

    // Ctrl+W or Alt+W (either case of the letter) closes the box. Always
    // false: the key is never taken as handled.
    bool Event_KeyDown(const QKeyEvent &event);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    wAbout();
    void CreateControls();
    void AddMenuHandlers();
    void Event_Open();
    void bbAgreement_Action();

    QWidget *m_content = nullptr;
};

} // namespace console
