// SPDX-License-Identifier: MIT
// Where the program keeps and finds its files.
#pragma once

#include <QString>

namespace platform {

enum class Folder {
    ApplicationSupport, // the user's data home (~/.local/share)
    Preferences,        // the user's configuration home (~/.config)
    Bundle,             // the folder that holds the executable
    Resources,          // Bundle/Resources
    FallbackResources,  // ../Bundle/Resources, seen from the Bundle folder
    Log,                // Bundle/Log: debug log and SQL error log
};

// Absolute path of the folder, without a trailing slash. Nothing is created.
QString folder(Folder which);

// Tests point a folder somewhere else; an empty path restores the default.
void setFolderOverride(Folder which, const QString &path);

} // namespace platform
