#pragma once
// Common ground of the picture-based controls Tvl_btn and Tvl_pan: the mouse events they raise.
// A disabled control raises none of them (Qt delivers no button or move events to a disabled
// widget; entering and leaving are filtered here).

#include <QWidget>

class QPainter;

class TvlControl : public QWidget {
    Q_OBJECT
public:
    // A button other than the right one is held down over the control.
    bool isPressed() const { return pressed_; }
    // A control that acts on a click also takes the keyboard focus (Tab) and is pressed with
    // Space or Enter; off by default (backgrounds only show a picture).
    void setKeyboardPressable(bool on);
    bool isKeyboardPressable() const { return focusPolicy() != Qt::NoFocus; }
    // Raises clicked as a completed click does (keyboard and assistive technology).
    Q_INVOKABLE void press();

Q_SIGNALS:
    void clicked();  // OnClick: once per completed click
    void mouseDown(Qt::MouseButton button, int x, int y);
    void mouseMove(int x, int y);
    void mouseUp(Qt::MouseButton button, int x, int y);
    void mouseEnter();
    void mouseLeave();

protected:
    explicit TvlControl(QWidget* parent);

    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The focus mark: a dotted frame around the control while it has the focus and the user
    // moves the focus with the keyboard (as Qt's styles decide it: not after a mouse click).
    void paintFocus(QPainter& painter) const;

    // Called after mouseEnter/mouseLeave have been raised (only while enabled for entering).
    virtual void entered() {}
    virtual void left() {}

    static bool isRight(Qt::MouseButton button) { return button == Qt::RightButton; }

    bool pressed_ = false;
};
