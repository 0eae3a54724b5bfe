#pragma once
// HTTP GET through the network layer (net::Session) for the update code: user agent
// "TrelvanWINUP", never through a proxy, redirects followed (http and https only; from an https
// address only to https). Status 200 (or a final 302) is success; a connection failure, a refused
// redirect or any other status raises UpdateError of kind EInternetException naming the address.
// Certificates are checked against the system's store (or the authorities the environment names).

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

namespace net {
class Session;
}

namespace autoupdate {

// Bytes received so far and the expected total (the received count while no length is known).
using ProgressCallback = std::function<void(qint64 received, qint64 total)>;
// Receives the body as it arrives; false stops the transfer with a write error.
using BodySink = std::function<bool(const char* data, size_t size)>;

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Whole body in memory (small documents). abortFlag, when given, is polled during the transfer;
    // once it reads true the transfer fails with UpdateError of kind EAbort.
    QByteArray get(const QString& url, const std::atomic<bool>* abortFlag = nullptr,
                   qint64 maxBytes = 16 * 1024 * 1024);
    // Streams the body into sink; returns the number of body bytes.
    qint64 get(const QString& url, const BodySink& sink, const ProgressCallback& onProgress,
               const std::atomic<bool>* abortFlag);

    static QByteArray userAgent() { return QByteArrayLiteral("TrelvanWINUP"); }

    // Trusts the authorities of this PEM file instead of the system's store (tests with a CA of
    // their own; the programs never call it).
    void setCertificateAuthorities(const QString& pemFile) { caFile_ = pemFile.toLocal8Bit(); }

private:
    std::unique_ptr<net::Session> session_;  // one handle for every request: connections are reused
    QByteArray caFile_;
};

}  // namespace autoupdate
