#pragma once
// Fetches the help text of the preferences window without blocking the program: one HTTP GET
// with libcurl on a worker thread, its outcome delivered on the thread that owns the object.
// No proxy, no redirects (a redirection's own body is the answer), http and https only, and a
// body larger than maxBodyBytes is refused, so a hostile answer cannot exhaust memory.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include "platform/background_task.h"

namespace prefs {

// The answer body as display text: decoded from the charset of the Content-Type (UTF-8 when it
// names none or one that is unknown), line breaks normalised to "\n".
QString helpTextFromBody(const QByteArray& body, const QByteArray& contentType);

class HelpTextFetch : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxBodyBytes = 64 * 1024;

    explicit HelpTextFetch(QObject* parent = nullptr);
    ~HelpTextFetch() override;  // aborts a running request and waits for its thread

    // Starts one GET of url; a request still running is aborted first (its outcome is dropped).
    void start(const QUrl& url);
    bool isRunning() const { return request_.isRunning(); }

    // Time limits of one request (seconds).
    void setTimeouts(int connectSeconds, int totalSeconds);

Q_SIGNALS:
    // The request completed, whatever its status code.
    void completed(int status, const QString& text);
    // No answer: unreachable host, time-out, broken or oversized answer.
    void failed(const QString& reason);

private:
    struct Outcome {
        int status = 0;
        QString reason;  // empty when an answer came
        QString text;
    };

    platform::BackgroundTask request_{this};
    int connectTimeout_ = 15;
    int totalTimeout_ = 30;
};

}  // namespace prefs
