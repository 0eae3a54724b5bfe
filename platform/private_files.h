#pragma once
// Owner-only folders. The configuration folder and the download folder of the updater hold
// account data, credentials and programs that no other local user may read or change.

#include <QString>

namespace platform {

// Creates the folder (and its missing parents) when it does not exist, then gives it mode
// 0700. An existing folder of this user is tightened to 0700. False when the path is not a
// folder of this user afterwards.
bool makePrivateDir(const QString& dir);

}  // namespace platform
