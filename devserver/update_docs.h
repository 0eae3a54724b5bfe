// The two update documents of the web host, in the markup the update engine reads.
#pragma once

#include <string>
#include <vector>

#include "devserver/store.h"

namespace devserver {

// <stable value="N"> for the newest published build (no stable element while none is published).
std::string versionInfoDocument(const std::vector<Build>& builds);
// Every build with its installer address (platform "LINUX") and its change, add and fix entries.
// `webBase` is the web host's address without a trailing slash.
std::string versionDetailDocument(const std::vector<Build>& builds, const std::string& webBase);
// Served path of a build's installer ("/downloads/N/NAME").
std::string installerPath(int build, const std::string& installerName);

}  // namespace devserver
