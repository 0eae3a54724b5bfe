#pragma once
// Tvl_btn: a button drawn from a horizontal strip of three equally wide frames (normal, mouse
// over, pressed) with an optional centred text.
//
// Mouse rules: a press of any button but the right one shows the pressed frame; releasing it
// over the button raises mouseUp and clicked and returns to the hover frame. Releasing outside
// raises nothing and keeps the pressed frame until the mouse leaves. Right-button presses and
// releases raise mouseDown/mouseUp only.

#include <QPixmap>

#include "trelvan/controls/vl_control.h"

class Tvl_btn : public TvlControl {
    Q_OBJECT
    Q_PROPERTY(QPixmap btnPNG READ btnPNG WRITE setBtnPNG)
    Q_PROPERTY(QString btnText READ btnText WRITE setBtnText)
    Q_PROPERTY(bool _fakeOutOver READ isHover WRITE setFakeOutOver)
public:
    static constexpr int kFrames = 3;

    explicit Tvl_btn(QWidget* parent = nullptr);

    const QPixmap& btnPNG() const { return btnPNG_; }
    // Takes the strip and sizes the button to one frame (a third of the strip's width, its
    // full height), then repaints.
    void setBtnPNG(const QPixmap& strip);

    const QString& btnText() const { return btnText_; }
    void setBtnText(const QString& text);

    // Sets the mouse-over flag without repainting (the next repaint shows it).
    void setFakeOutOver(bool over) { hover_ = over; }
    bool isHover() const { return hover_; }

    // Frame shown now: 0 normal, 1 mouse over, 2 pressed.
    int frame() const { return pressed_ ? 2 : (hover_ ? 1 : 0); }

    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void entered() override;
    void left() override;

private:
    QPixmap btnPNG_;
    QString btnText_;
    bool hover_ = false;
};
