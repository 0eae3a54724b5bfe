#pragma once
// The product's artwork, compiled into the program as Qt resources. Every picture has a fixed
// resource path and a natural size; assets/README.md says which control uses which.

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <span>

namespace assets {

struct Picture {
    const char* path;  // resource path, ":/..."
    QSize size;        // natural size in logical pixels
};

// Main window.
inline constexpr const char* kBackground = ":/window/background.svg";  // bgMain, 250 x 350
inline constexpr const char* kMenuBand = ":/window/menu-band.svg";     // bgMenuPane, 250 x 41
inline constexpr const char* kLightOff = ":/window/light-off.svg";     // lightConn, 24 x 26
inline constexpr const char* kLightOn = ":/window/light-on.svg";       // lightConn, 24 x 26
inline constexpr const char* kNoAccount = ":/window/no-account.svg";   // noAcc, 64 x 64
// Button strips: three frames side by side (normal, mouse over, pressed).
inline constexpr const char* kBtnPrefs = ":/buttons/prefs.svg";      // 51 x 19 (17 x 19)
inline constexpr const char* kBtnOpcs = ":/buttons/opcs.svg";        // 51 x 19
inline constexpr const char* kBtnSsn = ":/buttons/ssn.svg";          // 51 x 19
inline constexpr const char* kBtnOpen = ":/buttons/open.svg";        // 51 x 19
inline constexpr const char* kBtnCancel = ":/buttons/cancel.svg";    // 39 x 18 (13 x 18)
inline constexpr const char* kBtnClose = ":/buttons/close.svg";      // 48 x 16 (16 x 16)
inline constexpr const char* kBtnConnect = ":/buttons/connect.svg";  // 252 x 23 (84 x 23)
// Drop target.
inline constexpr const char* kProgressIdle = ":/progress/idle.svg";            // 237 x 72
inline constexpr const char* kProgressUploading = ":/progress/uploading.svg";  // 237 x 72
inline constexpr const char* kProgressBar = ":/progress/bar.svg";              // 155 x 15
// Queue list rows.
inline constexpr const char* kQueueRow = ":/queue/row.svg";          // ImageListMisc 0, 227 x 29
inline constexpr const char* kQueuePending = ":/queue/pending.svg";  // ImageList1 0, 26 x 29
// Folder menu pictures (image indexes 2 to 5 of the folder menu), 16 x 16.
inline constexpr const char* kFolderOwn = ":/folders/folder.svg";                // 2
inline constexpr const char* kFolderSpecial = ":/folders/special.svg";           // 3
inline constexpr const char* kFolderShared = ":/folders/shared.svg";             // 4
inline constexpr const char* kFolderSharedRO = ":/folders/shared-readonly.svg";  // 5
// Tray menu "Cerrar Trelvan", 16 x 16.
inline constexpr const char* kTrayClose = ":/tray/close.svg";
// Preferences page selector, 48 x 48.
inline constexpr const char* kPrefsCuenta = ":/prefs/cuenta.svg";
inline constexpr const char* kPrefsSeguridad = ":/prefs/seguridad.svg";
inline constexpr const char* kPrefsHistorico = ":/prefs/historico.svg";
inline constexpr const char* kPrefsAyuda = ":/prefs/ayuda.svg";
// Activity animation "2-0" (animated GIF for QMovie), 16 x 16 on the black footer.
inline constexpr const char* kActivity = ":/anim/2-0.gif";
// Tray and application icon: the SVG source and rendered PNGs.
inline constexpr const char* kAppIcon = ":/icons/trelvan.svg";

// Every picture above, with its natural size (the PNG icon sizes included).
std::span<const Picture> pictures();
// Every resource path of the library (pictures() in order).
QStringList resourcePaths();

// The folder menu picture for image index 2..5; empty for any other index.
QString folderImage(int imageIndex);

// Renders the picture at path at its natural size (SVGs crisply at devicePixelRatio); a null
// pixmap for an unknown path.
QPixmap picture(const QString& path, qreal devicePixelRatio = 1.0);

// The tray and window icon: the SVG plus the rendered PNG sizes 16 to 256.
QIcon appIcon();

}  // namespace assets
