#pragma once
// Tvl_pan: a panel that shows one of two pictures, chosen by _setActive. Used for the window
// background, the band above the footer and the connection light.
//
// Mouse rules: mouseDown/mouseUp for every button; a release of any button but the right one
// raises clicked, wherever it happens (the pressing control keeps the mouse until release).

#include <QPixmap>

#include "trelvan/controls/vl_control.h"

class Tvl_pan : public TvlControl {
    Q_OBJECT
    Q_PROPERTY(QPixmap _imgPNG0 READ imgPNG0 WRITE setImgPNG0)
    Q_PROPERTY(QPixmap _imgPNG1 READ imgPNG1 WRITE setImgPNG1)
    Q_PROPERTY(bool _setActive READ isActive WRITE setActive)
public:
    explicit Tvl_pan(QWidget* parent = nullptr);

    // Picture shown while inactive / active. Writing one sizes the panel to it and repaints.
    const QPixmap& imgPNG0() const { return imgPNG0_; }
    void setImgPNG0(const QPixmap& picture);
    const QPixmap& imgPNG1() const { return imgPNG1_; }
    void setImgPNG1(const QPixmap& picture);

    bool isActive() const { return active_; }
    void setActive(bool active);

    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void takePicture(QPixmap& slot, const QPixmap& picture);

    QPixmap imgPNG0_;
    QPixmap imgPNG1_;
    bool active_ = false;
};
