/*
 * Tags a token with a fixed prefix, then strips tagged arguments from a received list.
 */
#include "trelvan/core/launch_token.h"

namespace trelvan::launchtoken {

QString marker(const QString& token) { return kMarker.toString() + token; }

QString take(QStringList& arguments) {
    QString token;
    for (qsizetype i = 0; i < arguments.size();) {
        if (arguments[i].startsWith(kMarker)) {
            token = arguments[i].mid(kMarker.size()).trimmed();
            // Removal moves the next argument into position i, so i stays put; otherwise adjacent
            // tokens would be missed.
            arguments.removeAt(i);
        } else {
            ++i;
        }
    }
    return token;
}

bool bringsWindowBack(const QString& token, const QStringList& files) {
    return !token.isEmpty() && files.value(0) != u"QQQ";
}

}  // namespace trelvan::launchtoken
