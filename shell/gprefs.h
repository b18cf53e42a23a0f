// SPDX-License-Identifier: MIT
// The preferences: one object whose state is an XML document, loaded from and
// written to the file "Preferences" in the program preferences folder.
// Getters read the document in memory at every call; setters change only the
// document; the file changes only on Save.
#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>

namespace shell {

class cPreferences {
public:
    // Runs the folder check (which may end the program) and nothing else.
    cPreferences();
    virtual ~cPreferences();
    cPreferences(const cPreferences &) = delete;
    cPreferences &operator=(const cPreferences &) = delete;

    // Reads "Preferences", or on first run makes the document from the
    // first-run text, writes BonjourName and StartAtLogin and saves it.
    // A file that does not parse, or whose root element is not
    // <preferences>, is reported once and leaves the object in the failed
    // state: getters answer as for absent keys, setters change
    // nothing and Save writes nothing.
    virtual void Load();
    // Writes the document to "Preferences" (atomically); does nothing at all
    // when the document is not loaded or failed to load.
    virtual void Save();

    // Removes every root child element named key, appends a new one at the
    // end of the root holding the value text. Only the document changes.
    void Build(const QString &key, const QString &value);
    // The text of the first root child named key that has a child node; ""
    // when none.
    QString Parse(const QString &key) const;

    // Typed settings (see the key table of the preferences file).
    bool DebugLog() const;
    void SetDebugLog(bool value);
    QString AppVersion() const;
    void SetAppVersion(const QString &value);
    QString BonjourName() const; // empty reads as the current user's name
    void SetBonjourName(const QString &value);
    bool RunAtStart() const;
    void SetRunAtStart(bool value);
    qint32 BonjourPort() const; // below 1024 reads as 12330; no upper bound
    void SetBonjourPort(qint32 value);
    bool StartAtLogin() const;
    void SetStartAtLogin(bool value);
    QString SMTPServerAddress() const;
    void SetSMTPServerAddress(const QString &value);
    qint32 SMTPServerPort() const;
    void SetSMTPServerPort(qint32 value);
    QString SMTPUsername() const;
    void SetSMTPUsername(const QString &value);
    QString SMTPPassword() const; // stored enciphered; "" when it does not decipher
    void SetSMTPPassword(const QString &value);
    bool BonjourActive() const; // always true

    // Loaded from the file or the first-run text (not failed).
    bool isLoaded() const { return !XRoot.isNull(); }
    // The whole document as it would be written (tests, diagnostics).
    QByteArray serialized() const;

protected:
    struct NoCheck {};
    explicit cPreferences(NoCheck); // the stand-in answered before gPrefInit

private:
    QDomDocument XDoc;
    QDomElement XRoot;
};

// The one preferences object. Before gPrefInit (or after gPrefRelease) this
// is an unloaded stand-in that answers as for absent keys and ignores
// setters; start-up runs gPrefInit before anything reads it.
cPreferences &gPref();

// Folder check, then a new object that replaces any earlier one, then Load.
void gPrefInit();
// Save of the one object.
void gPrefSave();
// Drops the object (tests; process end).
void gPrefRelease();

// The folder check before every access to "Preferences" and "WindowCoord":
// when the parent of the user's preferences folder, or that folder itself
// when it exists, is not writable, shows "No permissions to create a
// preference file/folder in: " + its path and ends the program with exit
// code 1; otherwise makes the preferences folder and its "VornelSubServer"
// child when missing.
void gPrefCheck();

// True when the path is not empty and names an item that exists, is
// readable, writable and not locked (immutable or append-only).
bool gDiskCheckWritePermission(const QString &path);

// The program preferences folder: "VornelSubServer" in
// platform::folder(Folder::Preferences), asked anew at every call. Holds
// "Preferences", "WindowCoord" and the "BonjourDebug" marker.
QString gPrefFolder();
// Absolute path of a file in that folder.
QString gPrefFile(const QString &name);

} // namespace shell
