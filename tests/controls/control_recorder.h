/*
 * Five signals of one TvlControl feed a single list in the order they arrive, so a test can
 * compare a whole mouse sequence at once. Coordinates are dropped.
 */
#pragma once
// Records the events a picture control raises, as short words ("down L", "click", "enter").

#include <QObject>
#include <QStringList>

#include "trelvan/controls/vl_control.h"

inline QString buttonName(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton:
            return "L";
        case Qt::RightButton:
            return "R";
        case Qt::MiddleButton:
            return "M";
        default:
            return "?";
    }
}

struct ControlRecorder {
    QStringList events;
    // The lambdas hold the recorder's address and the connections have no context object to end
    // them, so the recorder must stay in place for as long as the control can raise events.
    explicit ControlRecorder(TvlControl* c) {
        QObject::connect(c, &TvlControl::clicked, [this] { events << "click"; });
        QObject::connect(c, &TvlControl::mouseDown, [this](Qt::MouseButton b, int, int) {
            events << "down " + buttonName(b);
        });
        QObject::connect(c, &TvlControl::mouseUp,
                         [this](Qt::MouseButton b, int, int) { events << "up " + buttonName(b); });
        QObject::connect(c, &TvlControl::mouseEnter, [this] { events << "enter"; });
        QObject::connect(c, &TvlControl::mouseLeave, [this] { events << "leave"; });
    }
};
