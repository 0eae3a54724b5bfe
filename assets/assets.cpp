/*
 * Describes the built-in artwork with its natural sizes and turns resource paths into pixmaps and
 * icons. One constant table feeds both the picture list and the path list, so they keep the same
 * order. SVG files are drawn at the requested pixel ratio, while other formats are loaded as
 * stored.
 */
#include "assets/assets.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <array>

namespace assets {

namespace {

// Each number needs a resource named :/icons/trelvan-N.png, because appIcon() builds the path from
// it.
constexpr std::array kIconSizes{16, 24, 32, 48, 64, 128, 256};

// pictures() hands out a view of this table rather than a copy, which static storage keeps valid
// for callers.
const std::array kPictures{
    Picture{kBackground, {250, 350}},
    Picture{kMenuBand, {250, 41}},
    Picture{kLightOff, {24, 26}},
    Picture{kLightOn, {24, 26}},
    Picture{kNoAccount, {64, 64}},
    Picture{kBtnPrefs, {51, 19}},
    Picture{kBtnOpcs, {51, 19}},
    Picture{kBtnSsn, {51, 19}},
    Picture{kBtnOpen, {51, 19}},
    Picture{kBtnCancel, {39, 18}},
    Picture{kBtnClose, {48, 16}},
    Picture{kBtnConnect, {252, 23}},
    Picture{kProgressIdle, {237, 72}},
    Picture{kProgressUploading, {237, 72}},
    Picture{kProgressBar, {155, 15}},
    Picture{kQueueRow, {227, 29}},
    Picture{kQueuePending, {26, 29}},
    Picture{kFolderOwn, {16, 16}},
    Picture{kFolderSpecial, {16, 16}},
    Picture{kFolderShared, {16, 16}},
    Picture{kFolderSharedRO, {16, 16}},
    Picture{kTrayClose, {16, 16}},
    Picture{kPrefsCuenta, {48, 48}},
    Picture{kPrefsSeguridad, {48, 48}},
    Picture{kPrefsHistorico, {48, 48}},
    Picture{kPrefsAyuda, {48, 48}},
    Picture{kActivity, {16, 16}},
    Picture{kAppIcon, {256, 256}},
    Picture{":/icons/trelvan-16.png", {16, 16}},
    Picture{":/icons/trelvan-24.png", {24, 24}},
    Picture{":/icons/trelvan-32.png", {32, 32}},
    Picture{":/icons/trelvan-48.png", {48, 48}},
    Picture{":/icons/trelvan-64.png", {64, 64}},
    Picture{":/icons/trelvan-128.png", {128, 128}},
    Picture{":/icons/trelvan-256.png", {256, 256}},
};

}  // namespace

std::span<const Picture> pictures() { return kPictures; }

QStringList resourcePaths() {
    QStringList paths;
    for (const Picture& p : kPictures) paths << QString::fromLatin1(p.path);
    return paths;
}

QString folderImage(int imageIndex) {
    switch (imageIndex) {
        case 2:
            return QString::fromLatin1(kFolderOwn);
        case 3:
            return QString::fromLatin1(kFolderSpecial);
        case 4:
            return QString::fromLatin1(kFolderShared);
        case 5:
            return QString::fromLatin1(kFolderSharedRO);
        default:
            return {};
    }
}

QPixmap picture(const QString& path, qreal devicePixelRatio) {
    // The suffix test is case-sensitive, and a raster file keeps its own pixel size whatever
    // devicePixelRatio says.
    if (!path.endsWith(u".svg")) return QPixmap(path);
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    // The size comes from the SVG itself, not from kPictures. At ratio 2 a 51 x 19 picture gets an
    // image of 102 x 38 pixels.
    const QSize size = renderer.defaultSize();
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show through wherever the drawing is
    // transparent.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is tagged and converted.
        QPainter painter(&image);
        renderer.render(&painter);
    }
    // With the ratio recorded, the 102 x 38 image is laid out as 51 x 19 logical pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(image);
}

QIcon appIcon() {
    QIcon icon;
    for (int size : kIconSizes)
        icon.addFile(QStringLiteral(":/icons/trelvan-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace assets
