#include "trelvan/resources.h"

#include <QGuiApplication>
#include <QHash>

#include "assets/assets.h"

namespace trelvan {

QPixmap picture(const char* resourcePath) {
    return assets::picture(QString::fromLatin1(resourcePath),
                           qApp ? qApp->devicePixelRatio() : 1.0);
}

QIcon folderIcon(int imageIndex) {
    // Loaded once per image (the menu may hold thousands of entries); main thread only.
    static QHash<int, QIcon> icons;
    const auto cached = icons.constFind(imageIndex);
    if (cached != icons.cend()) return *cached;
    const QString path = assets::folderImage(imageIndex);
    return icons.insert(imageIndex, path.isEmpty() ? QIcon() : QIcon(path)).value();
}

}  // namespace trelvan
