#include "trelvan/service/session_cookies.h"

namespace service {

QList<QByteArray> SessionCookies::snapshot() const {
    QMutexLocker lock(&mutex_);
    return cookies_;
}

void SessionCookies::replace(const QList<QByteArray>& cookies) {
    QMutexLocker lock(&mutex_);
    cookies_ = cookies;
}

void SessionCookies::clear() {
    QMutexLocker lock(&mutex_);
    cookies_.clear();
}

bool SessionCookies::isEmpty() const {
    QMutexLocker lock(&mutex_);
    return cookies_.isEmpty();
}

}  // namespace service
