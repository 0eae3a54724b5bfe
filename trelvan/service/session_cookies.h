#pragma once
// The cookie list of the open session. One jar is owned by the main window and handed to each
// worker; a command worker and an upload worker may read and replace it at the same time, so
// every copy in, copy out and replacement holds the one lock. A reader always gets one whole
// set, never a mixture of an old and a new one.

#include <QByteArray>
#include <QList>
#include <QMutex>

namespace service {

class SessionCookies {
public:
    // Cookies as libcurl lists them (Netscape cookie-file lines).
    QList<QByteArray> snapshot() const;
    void replace(const QList<QByteArray>& cookies);
    void clear();
    bool isEmpty() const;

private:
    mutable QMutex mutex_;
    QList<QByteArray> cookies_;
};

}  // namespace service
