// SPDX-License-Identifier: MIT
// Settings fixed for an installation (keys, built-in account password, web
// addresses). They live in installation.conf of the configuration folder
// (Resources in the build tree, etc/vornelsubserver when installed), never
// in the code. A file that names no key or no password leaves them to be
// made at random for this installation alone (the packaged file does).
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
// sentence that names the file and the value at fault. A cipherKey or
// defaultAccountPassword that the file does not name at all stays empty
// (completeInstallationSecrets fills it); one named with a bad value fails.
std::optional<InstallationSettings> loadInstallationSettings(const QString &path, QString *error);

// The file in the configuration folder.
QString installationSettingsPath();

// The file that keeps what was made for this installation:
// "installation-secrets.conf" in the program's preferences folder. It is
// the store's other half: a store cannot be read without its key.
QString installationSecretsPath();

// Fills in the key and the password that the settings leave empty, from the
// secrets file at secretsPath. When the file has none and no store exists at
// storePath yet, they are made at random and written to the file (mode 0600,
// atomically) before anything else, and one line on standard error says
// where the password is. False, with a sentence naming the file, when the
// file cannot be read or is damaged, when it cannot be written, or when a
// store exists but its key is gone: such a store is never opened with
// another key. An empty storePath counts as an existing store (nothing is
// made then).
bool completeInstallationSecrets(InstallationSettings &settings, const QString &storePath, const QString &secretsPath,
                                 QString *error);

// Loads and checks the file of installationSettingsPath() and keeps the
// settings for the rest of the run. The start-up calls it before anything
// serves: false, with the sentence naming the fault, for a bad file.
bool useInstallationSettings(QString *error);
// Completes the settings in use with completeInstallationSecrets for the
// store at storePath and installationSecretsPath(). The start-up calls it
// once the data folder is its own, so no second program makes other secrets
// at the same time.
bool useInstallationSecrets(const QString &storePath, QString *error);

// The settings in use: those the start-up loaded. Without them (a tool or a
// test that skipped the start-up) they are loaded on first use, and a bad
// file then shows its error and ends the program with exit code 1.
const InstallationSettings &installation();
// Replaces the settings (tests and start-up); nullptr forgets them so the
// next use loads the file again. Not owned.
void setInstallation(const InstallationSettings *settings);

} // namespace platform
