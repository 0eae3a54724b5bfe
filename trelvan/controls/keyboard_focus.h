#pragma once
// What the picture controls share for keyboard use: the keys that press them and the focus mark.

class QKeyEvent;
class QPainter;
class QRect;
class QWidget;

namespace controls {

// Space, Return or Enter, not repeated: presses a control as a completed click does.
bool isPressKey(const QKeyEvent* event);

// The focus mark: a dotted frame along `frame` while `widget` has the focus and the user moves
// the focus with the keyboard (as Qt's styles decide it: not after a mouse click).
void paintFocusFrame(QPainter& painter, const QWidget& widget, const QRect& frame);

}  // namespace controls
