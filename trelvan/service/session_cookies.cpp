/*
 * Keeps the cookie list behind a mutex and, apart from it, turns a list into a Cookie header and
 * merges Set-Cookie values into one. The free functions work on the list they are given and take
 * no lock, so a snapshot can be read and merged without holding up other threads. They share one
 * format: the seven tab-separated fields that applySetCookies writes and parseLine reads.
 */
#include "trelvan/service/session_cookies.h"

#include <curl/curl.h>

#include <string>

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

namespace {

struct Cookie {
    QByteArray name;
    QByteArray value;
    qint64 expires = 0;  // 0: ends with the session
};

// Name and value of a jar line; false for a line that is not one.
bool parseLine(const QByteArray& line, Cookie& cookie) {
    const QList<QByteArray> fields = line.split('\t');
    // An empty value still gives seven fields, as split keeps empty ones; an empty name makes the
    // line unusable.
    if (fields.size() != 7 || fields[5].isEmpty()) return false;
    bool ok = false;
    cookie.expires = fields[4].toLongLong(&ok);
    if (!ok) cookie.expires = 0;
    cookie.name = fields[5];
    cookie.value = fields[6];
    return true;
}

// Tab counts as a control character too, which keeps it out of names and values, where it would
// shift the fields of a jar line.
bool hasControl(const QByteArray& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

// Takes off spaces and tabs only, so that a CR or LF at either end stays for hasControl to find.
QByteArray trimmed(const QByteArray& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.mid(begin, end - begin);
}

qsizetype indexOfName(const QList<QByteArray>& jar, const QByteArray& name) {
    Cookie c;
    for (qsizetype i = 0; i < jar.size(); ++i)
        if (parseLine(jar[i], c) && c.name == name) return i;
    return -1;
}

}  // namespace

QByteArray cookieHeaderValue(const QList<QByteArray>& jar, qint64 now) {
    QByteArray header;
    Cookie c;
    for (const QByteArray& line : jar) {
        // An expiry equal to now has passed: at now = 1000 a cookie with 1000 is left out and one
        // with 1001 is sent.
        if (!parseLine(line, c) || (c.expires > 0 && c.expires <= now)) continue;
        if (!header.isEmpty()) header += "; ";
        header += c.name + '=' + c.value;
    }
    return header;
}

QList<QByteArray> applySetCookies(QList<QByteArray> jar, const QList<QByteArray>& setCookies,
                                  const QByteArray& host, qint64 now) {
    for (const QByteArray& header : setCookies) {
        const QList<QByteArray> parts = header.split(';');
        const QByteArray pair = parts.value(0);
        const qsizetype eq = pair.indexOf('=');
        // -1 means no equals sign and 0 an empty name. Later equals signs stay in the value: a=b=c
        // gives a and b=c.
        if (eq <= 0) continue;
        const QByteArray name = trimmed(pair.left(eq));
        const QByteArray value = trimmed(pair.mid(eq + 1));
        if (name.isEmpty() || hasControl(name) || hasControl(value) ||
            name.size() + value.size() > kMaxCookieBytes)
            continue;
        QByteArray path = "/", domain = host;
        bool secure = false, httpOnly = false, expired = false, hasMaxAge = false;
        qint64 expires = 0;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray attribute = trimmed(parts[i]);
            const qsizetype ae = attribute.indexOf('=');
            const QByteArray key = (ae < 0 ? attribute : trimmed(attribute.left(ae))).toLower();
            const QByteArray v = ae < 0 ? QByteArray() : trimmed(attribute.mid(ae + 1));
            // Only this attribute is skipped; the cookie itself is kept.
            if (hasControl(v)) continue;
            if (key == "path" && v.startsWith('/')) {
                path = v;
            } else if (key == "domain" && !v.isEmpty()) {
                domain = v.startsWith('.') ? v.mid(1) : v;
            } else if (key == "secure") {
                secure = true;
            } else if (key == "httponly") {
                httpOnly = true;
            } else if (key == "max-age") {
                bool ok = false;
                const qint64 seconds = v.toLongLong(&ok);
                if (!ok) continue;
                // Max-Age wins over Expires in either order: it overwrites an earlier date, and
                // this flag shuts out a later one.
                hasMaxAge = true;
                expired = seconds <= 0;
                expires = expired ? 0 : now + seconds;
            } else if (key == "expires" && !hasMaxAge) {
                const time_t t =
                    curl_getdate(std::string(v.constData(), size_t(v.size())).c_str(), nullptr);
                if (t == -1) continue;
                expired = qint64(t) <= now;
                expires = expired ? 0 : qint64(t);
            }
        }
        // The cookies of this name go; the new one takes the place of the first of them.
        qsizetype at = indexOfName(jar, name);
        // Runs backwards so that a removal does not shift entries still to be visited. Nothing
        // before the first match goes, so at stays valid: with a, b, a in the jar, the new a goes
        // in at 0, before b.
        for (qsizetype i = jar.size() - 1; i >= 0; --i) {
            Cookie c;
            if (parseLine(jar[i], c) && c.name == name) jar.removeAt(i);
        }
        if (expired) continue;
        if (at < 0) {
            // Reached only for a name not in the jar, so a full jar still takes new values for the
            // names it holds.
            if (jar.size() >= kMaxCookies) continue;
            at = jar.size();
        }
        // The HttpOnly prefix is joined to the domain without a tab, so the line keeps its seven
        // fields.
        const QByteArray line = (httpOnly ? "#HttpOnly_" : "") + domain + "\tFALSE\t" + path +
                                '\t' + (secure ? "TRUE" : "FALSE") + '\t' +
                                QByteArray::number(expires) + '\t' + name + '\t' + value;
        jar.insert(at, line);
    }
    return jar;
}

}  // namespace service
