#pragma once
// The cookie list of the open session. One jar is owned by the main window and handed to each
// worker; a command worker and an upload worker may read and replace it at the same time, so
// every copy in, copy out and replacement holds the one lock. A reader always gets one whole
// set, never a mixture of an old and a new one.
//
// Every request of a session goes to the one service, so the whole jar is sent with each of
// them: a cookie the service scoped to a path ("Path=/es/GQ2.ashx") or marked Secure on a plain
// http address still goes with the upload. Each cookie is one line in the layout of a cookie
// file ("domain TAB tailmatch TAB path TAB secure TAB expires TAB name TAB value"); the
// attributes are kept for what they tell, not used to hold a cookie back.

#include <QByteArray>
#include <QList>
#include <QMutex>

namespace service {

class SessionCookies {
public:
    QList<QByteArray> snapshot() const;
    void replace(const QList<QByteArray>& cookies);
    void clear();
    bool isEmpty() const;

private:
    mutable QMutex mutex_;
    QList<QByteArray> cookies_;
};

// A jar holds at most this many cookies, each at most kMaxCookieBytes of name and value: a
// service that sends more does not make every later request grow without end.
inline constexpr qsizetype kMaxCookies = 64;
inline constexpr qsizetype kMaxCookieBytes = 4096;

// The value of the Cookie header that sends every cookie of the jar ("a=1; b=2"), in jar order;
// cookies whose expiry (seconds since the epoch) has passed at `now` are left out. Empty when
// nothing is to be sent.
QByteArray cookieHeaderValue(const QList<QByteArray>& jar, qint64 now);

// The jar after an answer from `host`: each Set-Cookie header value, in order, replaces the
// cookies of its name (or removes them when it has already expired: Max-Age of 0 or less, an
// Expires date before `now`). A header without a name, or with control characters, changes
// nothing.
QList<QByteArray> applySetCookies(QList<QByteArray> jar, const QList<QByteArray>& setCookies,
                                  const QByteArray& host, qint64 now);

}  // namespace service
