#include "trelvan/resources.h"

#include "assets/assets.h"

#include <QGuiApplication>

namespace trelvan {

QPixmap picture(const char* resourcePath) {
    return assets::picture(QString::fromLatin1(resourcePath), qApp ? qApp->devicePixelRatio() : 1.0);
}

QIcon folderIcon(int imageIndex) {
    const QString path = assets::folderImage(imageIndex);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

}  // namespace trelvan
