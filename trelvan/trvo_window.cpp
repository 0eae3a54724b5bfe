/*
 * Builds a fixed 250 by 185 window with a background panel and a label, both created with the
 * window as parent.
 */
#include "trelvan/trvo_window.h"

#include <QLabel>

#include "assets/assets.h"
#include "trelvan/controls/vl_pan.h"
#include "trelvan/resources.h"

TTrvO::TTrvO(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TrvO"));
    setWindowTitle(QStringLiteral("TrvO"));
    setFixedSize(250, 185);
    bgMain = new Tvl_pan(this);
    bgMain->setImgPNG0(trelvan::picture(assets::kBackground));
    Label1 = new QLabel(this);
}
