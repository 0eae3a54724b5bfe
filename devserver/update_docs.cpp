/*
 * Assembles two XML texts by appending strings while walking a list of builds. The list order is
 * kept and its first element is announced as stable, so callers have to pass the newest build
 * first, as Store::builds returns it. Installer addresses and entry texts are escaped on the way
 * in.
 */
#include "devserver/update_docs.h"

#include "devserver/util.h"

namespace devserver {

std::string installerPath(int build, const std::string& installerName) {
    return "/downloads/" + std::to_string(build) + "/" + installerName;
}

std::string versionInfoDocument(const std::vector<Build>& builds) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<versions>\n";
    if (!builds.empty())
        doc += "<stable value=\"" + std::to_string(builds.front().number) + "\"></stable>\n";
    doc += "</versions>\n";
    return doc;
}

std::string versionDetailDocument(const std::vector<Build>& builds, const std::string& webBase) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<changelog>\n";
    for (const Build& build : builds) {
        doc += "<build version=\"" + std::to_string(build.number) + "\">\n";
        doc += "<download platform=\"LINUX\" url=\"" +
               htmlEscape(webBase + installerPath(build.number, build.installerName)) +
               "\" execute=\"&quot;$DOWNLOAD&quot;\" restart=\"false\"></download>\n";
        // The outer loop over kinds groups the entries as change, add, fix whatever their stored
        // order, and an entry of some other kind is left out.
        for (const char* kind : {"change", "add", "fix"})
            for (const BuildEntry& entry : build.entries)
                if (entry.kind == kind)
                    doc += std::string("<") + kind + ">" + htmlEscape(entry.text) + "</" + kind +
                           ">\n";
        doc += "</build>\n";
    }
    doc += "</changelog>\n";
    return doc;
}

}  // namespace devserver
