// The admin command publish-build: records a build, copies its installer to the web host's
// download folder and signs it (minisign format, the .minisig beside the installer, its trusted
// comment naming the build and the file).
#pragma once

#include <string>

#include "devserver/store.h"

namespace devserver {

struct PublishRequest {
    int build = 0;
    std::string installer;  // file to publish
    std::string secretKey;  // minisign secret key file (made with `minisign -G -W`)
    std::vector<BuildEntry> entries;
};

// Folder of the web host's downloads inside the data folder.
std::string downloadsDir(const std::string& dataDir);
// An installer's published name: its base name reduced to letters, digits, '.', '-' and '_'.
std::string publishedName(const std::string& installerPath);

// The signature's trusted comment: "velmora build N file NAME". The updater installs a signed
// installer only when the comment names the build it is installing and the file it downloaded.
std::string trustedComment(int build, const std::string& publishedName);
// A Debian package (".deb"): published only when it is trelvan's package of that build.
bool isPackageName(const std::string& name);

// Throws StoreError with the reason on failure.
void publishBuild(Store& store, const std::string& dataDir, const PublishRequest& request);

}  // namespace devserver
