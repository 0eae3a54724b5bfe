/*
 * Wraps libcurl easy handles and lends them out from pools, so that consecutive transfers can
 * reuse open connections. A caller takes a lease, prepares its session, performs the transfer and
 * reads the result; when the lease ends, the session is either reset and returned or closed. The
 * pools register themselves in a process-wide set, which lets the global scope empty them before
 * libcurl shuts down. Each pool guards its idle list with its own mutex.
 */
#include "net/curl_session.h"

#include <QUrl>
#include <QtGlobal>
#include <algorithm>
#include <set>

namespace net {
namespace {

std::once_flag initOnce;

// Every pool alive, so that GlobalScope can close their sessions before libcurl ends.
std::mutex& poolsMutex() {
    // Built on first use inside a SessionPool constructor, so it outlives even a static pool,
    // whose destructor still locks it.
    static std::mutex m;
    return m;
}
std::set<SessionPool*>& pools() {
    static std::set<SessionPool*> all;
    return all;
}

bool isSecure(const QByteArray& url) {
    return QUrl(QString::fromUtf8(url)).scheme().compare(u"https", Qt::CaseInsensitive) == 0;
}

}  // namespace

void initialise() {
    std::call_once(initOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

GlobalScope::GlobalScope() { initialise(); }

// Only idle sessions are closed here, so leases must have ended before the scope does.
GlobalScope::~GlobalScope() {
    {
        std::lock_guard lock(poolsMutex());
        for (SessionPool* pool : pools()) pool->clear();
    }
    curl_global_cleanup();
}

// CURL_CA_BUNDLE takes precedence over SSL_CERT_FILE; values left empty make prepare keep
// libcurl's defaults.
CertificateAuthorities CertificateAuthorities::fromEnvironment() {
    CertificateAuthorities a;
    a.file = qgetenv("CURL_CA_BUNDLE");
    if (a.file.isEmpty()) a.file = qgetenv("SSL_CERT_FILE");
    a.directory = qgetenv("SSL_CERT_DIR");
    return a;
}

CertificateAuthorities CertificateAuthorities::onlyFrom(const QByteArray& pemFile) {
    CertificateAuthorities a;
    a.file = pemFile;
    a.fileOnly = true;
    return a;
}

Session::Session() {
    initialise();
    curl_ = curl_easy_init();
}

Session::~Session() {
    if (curl_) curl_easy_cleanup(curl_);
}

// The reset drops every option but keeps open connections, so a caller's own options must be set
// after this call.
void Session::prepare(const QByteArray& url, const SessionOptions& o) {
    if (!curl_) return;
    CURL* c = curl_;
    curl_easy_reset(c);
    error_[0] = '\0';
    // libcurl copies every string option, so the arguments need not outlive this call.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!o.userAgent.isEmpty()) curl_easy_setopt(c, CURLOPT_USERAGENT, o.userAgent.constData());

    if (o.proxy == ProxyUse::Never) {
        // An empty proxy also overrides the proxy environment variables, which libcurl would
        // otherwise read.
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    }

    if (o.redirects == Redirects::FollowKeepingSecurity) {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, o.maxRedirects);
        // A secure address stays secure: its redirects may only lead to https.
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, isSecure(url) ? "https" : "http,https");
    }

    if (o.connectTimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connectTimeoutMs));
    if (o.totalTimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(o.totalTimeoutMs));
    if (o.stallSeconds > 0) {
        // Gives up when the speed stays below 1 byte per second for stallSeconds; a slow transfer
        // that keeps moving goes on.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, o.stallSeconds);
    }

    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const CertificateAuthorities& ca = o.authorities;
    if (!ca.file.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.file.constData());
    // Null removes a certificate directory built into libcurl, which would otherwise be consulted
    // beside the file.
    if (ca.fileOnly)
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    else if (!ca.directory.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAPATH, ca.directory.constData());
}

CURLcode Session::perform() {
    if (!curl_) return CURLE_FAILED_INIT;
    const CURLcode code = curl_easy_perform(curl_);
    // libcurl counts the new connections of the last transfer: one that reuses a connection adds
    // 0. Failed transfers are counted too.
    long opened = 0;
    if (curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK)
        connectionsOpened_ += opened;
    return code;
}

QString Session::errorText(CURLcode code) const {
    return QString::fromUtf8(error_[0] ? error_ : curl_easy_strerror(code));
}

// Stays 0 when there is no handle or no response has arrived.
long Session::responseCode() const {
    long status = 0;
    if (curl_) curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

SessionPool::SessionPool(int maxIdle) : maxIdle_(std::max(maxIdle, 0)) {
    std::lock_guard lock(poolsMutex());
    pools().insert(this);
}

SessionPool::~SessionPool() {
    {
        std::lock_guard lock(poolsMutex());
        // Leaving the set first keeps GlobalScope from reaching a pool that is being destroyed.
        pools().erase(this);
    }
    clear();
}

SessionPool::Lease SessionPool::take() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            // The session returned last is taken first, as its connection is the likeliest to be
            // still open.
            std::unique_ptr<Session> s = std::move(idle_.back());
            idle_.pop_back();
            return Lease(this, std::move(s));
        }
    }
    return Lease(this, std::make_unique<Session>());
}

void SessionPool::giveBack(std::unique_ptr<Session> session) {
    // Nothing of the finished transfer stays set (pointers to its callbacks' data, credentials).
    curl_easy_reset(session->handle());
    std::lock_guard lock(mutex_);
    // With maxIdle_ 2 and two sessions idle, a third is not stored and closes when the parameter
    // is destroyed.
    if (int(idle_.size()) < maxIdle_) idle_.push_back(std::move(session));
}

void SessionPool::clear() {
    // Sessions are moved out under the lock and closed after it is released, so slow closing does
    // not block other threads.
    std::vector<std::unique_ptr<Session>> closing;
    {
        std::lock_guard lock(mutex_);
        closing.swap(idle_);
    }
}

int SessionPool::idleCount() const {
    std::lock_guard lock(mutex_);
    return int(idle_.size());
}

SessionPool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), session_(std::move(other.session_)), keep_(other.keep_) {
    // Without a pool, the emptied lease gives nothing back when it ends.
    other.pool_ = nullptr;
}

SessionPool::Lease& SessionPool::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        end();
        pool_ = other.pool_;
        session_ = std::move(other.session_);
        keep_ = other.keep_;
        other.pool_ = nullptr;
    }
    return *this;
}

SessionPool::Lease::~Lease() { end(); }

// Returns a valid session that is still marked to keep and closes any other. The cleared members
// make a second call harmless, such as the destructor's after an explicit end. The pool must
// outlive its leases.
void SessionPool::Lease::end() {
    if (pool_ && session_ && session_->isValid() && keep_) pool_->giveBack(std::move(session_));
    session_.reset();
    pool_ = nullptr;
    keep_ = false;
}

}  // namespace net
