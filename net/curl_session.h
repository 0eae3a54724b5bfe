#pragma once
// Every HTTP transfer of the programs goes through libcurl by way of these few types:
// - net::initialise(): libcurl's process-wide set-up, done once, from whichever thread is first;
// - net::Session: one easy handle (created and freed with the object) with the rules every client
//   shares: http and https only, no signals, certificates checked against the system's store or
//   the authorities the environment names, and each client's proxy use, redirects and time
//   limits;
// - net::SessionPool: sessions kept between transfers, so that the next request to the same
//   service reuses the open connection (and the TLS session of a new one) instead of a new
//   handshake.
// A session is used by one thread at a time; it may pass from one thread to the next.

#include <curl/curl.h>

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

namespace net {

// libcurl's process-wide set-up. Safe from any thread, any number of times; Session calls it.
void initialise();

// Optional, at the end of main once no transfer runs any more: closes the idle sessions of every
// pool, then ends libcurl's process-wide state.
class GlobalScope {
public:
    GlobalScope();
    ~GlobalScope();
    GlobalScope(const GlobalScope&) = delete;
    GlobalScope& operator=(const GlobalScope&) = delete;
};

// Whom a TLS peer must be certified by.
struct CertificateAuthorities {
    QByteArray file;        // PEM bundle; empty: the system's store
    QByteArray directory;   // hashed certificate folder; empty: the system's
    bool fileOnly = false;  // the bundle alone, not even the system's folder

    // The standard variables: CURL_CA_BUNDLE, else SSL_CERT_FILE, and SSL_CERT_DIR (a company's
    // own authority, the demo's test authority); none set: the system's store.
    static CertificateAuthorities fromEnvironment();
    // This bundle instead of the system's store (tests with an authority of their own).
    static CertificateAuthorities onlyFrom(const QByteArray& pemFile);
};

enum class ProxyUse {
    Environment,  // http_proxy, https_proxy, no_proxy as libcurl reads them
    Never,        // a direct connection whatever the environment says
};

enum class Redirects {
    Refuse,                 // a redirection's own answer is the answer
    FollowKeepingSecurity,  // followed (http and https only); from https only to https
};

struct SessionOptions {
    QByteArray userAgent;  // empty: no User-Agent header
    ProxyUse proxy = ProxyUse::Environment;
    Redirects redirects = Redirects::Refuse;
    long maxRedirects = 5;
    qint64 connectTimeoutMs = 0;  // 0: libcurl's default
    qint64 totalTimeoutMs = 0;    // 0: no limit on the whole transfer
    long stallSeconds = 0;        // fails when under 1 byte/s for this long; 0: never
    CertificateAuthorities authorities = CertificateAuthorities::fromEnvironment();
};

// One libcurl easy handle and the text of its last failure. Not thread-safe: one transfer, on
// one thread, at a time.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool isValid() const { return curl_ != nullptr; }
    CURL* handle() const { return curl_; }

    // Forgets every option of the previous transfer (callbacks and their data, headers, cookies,
    // body, credentials) and sets the common rules and these options for url. Connections and TLS
    // sessions the handle holds stay for reuse.
    void prepare(const QByteArray& url, const SessionOptions& options);
    // Runs the prepared transfer to its end.
    CURLcode perform();
    // Why a transfer failed: libcurl's detail when it gave one, else its text for the code.
    QString errorText(CURLcode code) const;
    long responseCode() const;
    // Connections this session opened so far (a reused one opens none).
    long connectionsOpened() const { return connectionsOpened_; }

private:
    CURL* curl_ = nullptr;
    char error_[CURL_ERROR_SIZE] = {};
    long connectionsOpened_ = 0;
};

// Idle sessions kept for the next transfer. take() lends one (an idle one, else a new one);
// the lease gives it back when it ends, with its options cleared, but only when the transfer
// ended cleanly (keep()): after a failure, a cancel or a pause the session is closed, so no state
// of a broken transfer can reach the next one. At most maxIdle sessions wait; more are closed.
//
// Connections are never shared between sessions: libcurl does not support a connection cache
// used by concurrent threads, and its TLS-session cache shared across threads races in OpenSSL
// (fixed upstream in 2024, long after 7.88); each session keeps its own connection and TLS
// sessions instead.
class SessionPool {
public:
    explicit SessionPool(int maxIdle = 4);
    ~SessionPool();
    SessionPool(const SessionPool&) = delete;
    SessionPool& operator=(const SessionPool&) = delete;

    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();
        explicit operator bool() const { return session_ && session_->isValid(); }
        Session& operator*() const { return *session_; }
        Session* operator->() const { return session_.get(); }
        // The transfer ended cleanly: the session may serve the next one.
        void keep() { keep_ = true; }

    private:
        friend class SessionPool;
        Lease(SessionPool* pool, std::unique_ptr<Session> session)
            : pool_(pool), session_(std::move(session)) {}
        void end();

        SessionPool* pool_ = nullptr;
        std::unique_ptr<Session> session_;
        bool keep_ = false;
    };

    Lease take();
    // Closes the idle sessions (and their connections).
    void clear();
    int idleCount() const;

private:
    void giveBack(std::unique_ptr<Session> session);

    const int maxIdle_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Session>> idle_;
};

}  // namespace net
