#pragma once
// Pictures of the main window, from the artwork library.

#include <QIcon>
#include <QPixmap>

namespace trelvan {
QPixmap picture(const char* resourcePath);
// Icon of the folder menu for image index 2..5; a null icon otherwise.
QIcon folderIcon(int imageIndex);
}  // namespace trelvan
