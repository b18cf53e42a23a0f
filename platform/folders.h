// SPDX-License-Identifier: MIT
// Where the program keeps and finds its files.
#pragma once

#include <QString>

namespace platform {

enum class Folder {
    ApplicationSupport, // the user's data home (~/.local/share)
    Preferences,        // the user's configuration home (~/.config)
    Bundle,             // the folder that holds the executable
    Resources,          // Bundle/Resources; share/vornelsubserver when installed
    FallbackResources,  // ../Bundle/Resources, seen from the Bundle folder
    Log,                // Bundle/Log; the data folder's Log when installed
    Configuration,      // what an administrator edits: Resources; etc/vornelsubserver when installed
};

// Absolute path of the folder, without a trailing slash. Nothing is created.
QString folder(Folder which);

// Tests point a folder somewhere else; an empty path restores the default.
void setFolderOverride(Folder which, const QString &path);

// True when the program runs from an installed tree (bin/ beside
// share/vornelsubserver/) rather than beside its own Resources folder, as
// in the build tree. Asked anew at every call.
bool installedLayout();

} // namespace platform
