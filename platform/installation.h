// SPDX-License-Identifier: MIT
// Settings fixed for an installation (keys, built-in account password, web
// addresses). They live in Resources/installation.conf, never in the code.
#pragma once

#include <QString>
#include <optional>

namespace platform {

struct InstallationSettings {
    QString cipherKey;              // 16 lower-case letters, the stored-password key
    QString defaultAccountPassword; // password of the account a new store gets
    QString productSiteAddress;     // absolute http(s) address, the browser page's target
    QString makerWebAddress;        // absolute http(s) address, shown by the notice window
};

// Reads and checks the file; on failure returns nullopt and sets *error to a
// sentence that names the file and the value at fault.
std::optional<InstallationSettings> loadInstallationSettings(const QString &path, QString *error);

// The file in the Resources folder.
QString installationSettingsPath();

// Loads and checks the file of installationSettingsPath() and keeps the
// settings for the rest of the run. The start-up calls it before anything
// serves: false, with the sentence naming the fault, for a bad file.
bool useInstallationSettings(QString *error);

// The settings in use: those the start-up loaded. Without them (a tool or a
// test that skipped the start-up) they are loaded on first use, and a bad
// file then shows its error and ends the program with exit code 1.
const InstallationSettings &installation();
// Replaces the settings (tests and start-up); nullptr forgets them so the
// next use loads the file again. Not owned.
void setInstallation(const InstallationSettings *settings);

} // namespace platform
