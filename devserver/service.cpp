/*
 * Serves the HTTP side of the service: JSON commands, uploads, web pages, downloads and the
 * endpoint that arms faults. The constructor prepares the folders, the server and the routes;
 * bind() must follow before run() has anything to serve, and stop() may come at any point.
 * Handlers identify the caller through sessionOf(), do their work in the store, and reply through
 * answer() with a JSON object whose member e is "0" on success. Before or during this work they
 * draw armed faults, which applyFault() may turn into the whole answer. Bodies are read to the end
 * where possible, so that a refusal reaches the client on a usable connection.
 */
#include "devserver/service.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "devserver/publish.h"
#include "devserver/update_docs.h"
#include "devserver/util.h"

namespace devserver {

namespace fs = std::filesystem;

namespace {

constexpr const char* cookieName = "VSESSION";
// Limits the body of a command and the description of a fault. An armed fault's repeated body is
// built later and may be far larger.
constexpr std::size_t maxJsonBody = 64 * 1024;
// Applies to each text part of an upload separately, not to their sum.
constexpr std::size_t maxTextPart = 4096;
constexpr const char* jsonType = "application/json; charset=utf-8";
constexpr const char* htmlType = "text/html; charset=utf-8";

// Refusal codes of this service (member e).
constexpr const char* eRefused = "1";
constexpr const char* eNoSession = "2";
// The error handler also uses this code for error statuses that come without a body.
constexpr const char* eBadRequest = "3";
constexpr const char* eUnknownFolder = "4";
constexpr const char* eReadOnly = "5";

// Kept per thread, which works because the thread that reads a request's head also runs the logger
// for it.
thread_local std::chrono::steady_clock::time_point requestStart;
thread_local bool requestStarted = false;
// Shared by the access log and the notices of held requests, so that lines from different threads
// do not mix.
std::mutex logMutex;

// Called from both the Expect handler and the pre-routing handler. The first call wins, so the
// logged time includes a hold that came before the "100 Continue".
void markStart() {
    if (!requestStarted) {
        requestStart = std::chrono::steady_clock::now();
        requestStarted = true;
    }
}

void accessLog(const httplib::Request& req, const httplib::Response& res) {
    const auto now = std::chrono::steady_clock::now();
    // A request that failed before either handler ran has no start and is logged with 0 ms.
    const long long ms =
        requestStarted
            ? std::chrono::duration_cast<std::chrono::milliseconds>(now - requestStart).count()
            : 0;
    // Cleared so that the next request on this thread sets its own start.
    requestStarted = false;
    // A download has no body string, as its content comes from a provider; its announced length is
    // logged instead.
    const std::size_t bytes = res.body.empty() ? res.content_length_ : res.body.size();
    // The path only: a query may carry a one-time token; cookies and bodies are never logged.
    std::lock_guard lock(logMutex);
    std::fprintf(stderr, "%s %s %d %zu %lldms\n", req.method.c_str(), req.path.c_str(), res.status,
                 bytes, ms);
    std::fflush(stderr);
}

// A request that a hold fault takes waits here; the service says so on its log first, so that a
// test knows the request has arrived and is being held.
void holdIfArmed(FaultTable& faults, const httplib::Request& req) {
    const auto hold = faults.takeHold(req.path);
    if (!hold) return;
    {
        // This scope releases the log lock before the wait; otherwise one held request would block
        // every other thread's log line until it was let go.
        std::lock_guard lock(logMutex);
        std::fprintf(stderr, "held %s %s\n", req.method.c_str(), req.path.c_str());
        std::fflush(stderr);
    }
    faults.hold(*hold);
}

// The socket of a request, to drop its connection.
int socketOf(const httplib::Request& req) {
    // A TLS request knows its socket. For a plain one, the process's open descriptors are searched
    // for the socket that joins the request's two ports.
    if (req.ssl) return SSL_get_fd(req.ssl);
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int found = -1;
    while (dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        struct stat st;
        // Skips the standard streams and whatever is not a socket. The entries "." and ".." become
        // 0 through atoi() and drop out here too.
        if (fd <= 2 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_storage peer{};
        sockaddr_storage local{};
        socklen_t peerLen = sizeof peer;
        socklen_t localLen = sizeof local;
        // A listening socket has no peer, so getpeername() fails and it is passed over.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0)
            continue;
        const auto port = [](const sockaddr_storage& a) {
            return a.ss_family == AF_INET6
                       ? ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port)
                       : ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
        };
        // Both ends are compared: a client on port 51544 talking to port 8080 matches the socket
        // whose peer port is 51544 and whose own port is 8080.
        if (port(peer) == req.remote_port && port(local) == req.local_port) {
            found = fd;
            break;
        }
    }
    closedir(dir);
    return found;
}

void dropConnection(const httplib::Request& req) {
    const int fd = socketOf(req);
    // Only shut down, not closed: the HTTP library still owns the descriptor and closes it.
    // Closing it here could make that later close hit another connection that had been given the
    // same number.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 413:
            return "Payload Too Large";
        default:
            return "Error";
    }
}

// Answers a request whose body was not read to the end (the parser gave up on it) and closes
// the connection gracefully: the answer is written here, the sending side shut, and what the
// client still sends is read and thrown away for a short while, so that closing the socket does
// not reset the connection before the client has read the answer.
void answerAndClose(const httplib::Request& req, httplib::Response& res, int status,
                    const std::string& json) {
    // The response object is filled as well, because accessLog() takes the status and size from
    // it.
    res.status = status;
    res.set_content(json, jsonType);
    const int fd = socketOf(req);
    if (fd < 0) return;
    const std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                             "\r\nContent-Type: " + jsonType +
                             "\r\nContent-Length: " + std::to_string(json.size()) +
                             "\r\nConnection: close\r\n\r\n";
    // Head and body go out in one buffer, with a Content-Length that counts bytes, so the client
    // can tell that the answer is complete.
    const std::string message = head + json;
    if (req.ssl) {
        SSL* ssl = const_cast<SSL*>(req.ssl);
        SSL_write(ssl, message.data(), static_cast<int>(message.size()));
    } else {
        ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    }
    ::shutdown(fd, SHUT_WR);
    // Each poll waits at most half a second, so a silent client is dropped soon after the three
    // seconds are over. A receive result of 0 or less means that the client has closed or the
    // connection failed, and ends the wait early.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    char buffer[65536];
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 500) <= 0) continue;
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
    }
    ::shutdown(fd, SHUT_RDWR);
}

// Reads and discards the rest of a body (up to a limit); false when the limit was reached or the
// body was broken.
bool drain(const httplib::Request& req, const httplib::ContentReader& reader) {
    std::size_t total = 0;
    const auto discard = [&](const char*, std::size_t size) {
        total += size;
        // The limit is 256 MiB, or 268435456 bytes; returning false makes the reader stop and
        // report failure, after which the caller has to close the connection.
        return total <= (std::size_t(256) << 20);
    };
    // The reader parses a multipart body whatever the handler wants, so it needs both callbacks.
    if (req.is_multipart_form_data())
        return reader([](const httplib::MultipartFormData&) { return true; }, discard);
    return reader(discard);
}

// The default status is 200 for refusals too: clients tell success from refusal by the member e,
// and other statuses are given explicitly.
void answer(httplib::Response& res, const std::string& json, int status = 200) {
    res.status = status;
    res.set_content(json, jsonType);
}

// A missing member and an empty one look the same here; code that must tell them apart asks
// count() first.
std::string get(const std::map<std::string, std::string>& m, const char* key) {
    const auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

// The name under which an upload is shown: the last path segment of what the client sent, without
// control characters, at most 255 bytes (never cut inside a UTF-8 sequence).
std::string displayName(std::string name) {
    // Both kinds of slash count, since clients on Windows may send a whole path: "C:\docs\a.pdf"
    // becomes "a.pdf".
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    std::string clean;
    for (unsigned char c : name)
        if (c >= 0x20 && c != 0x7F) clean.push_back(static_cast<char>(c));
    if (clean.size() > 255) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character fills
        // positions 254 to 256, the cut moves from 255 back to 254 and drops the character whole.
        std::size_t cut = 255;
        while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
        clean.resize(cut);
    }
    // A name with nothing usable left gets a fixed one, so a stored file is never shown without a
    // name.
    if (clean.empty() || clean == "." || clean == "..") clean = "archivo";
    return clean;
}

// An upload's file, streamed to a temporary file in the files folder with its digest.
class UploadSink {
public:
    // The random part keeps simultaneous uploads apart. The temporary file lies in the same folder
    // as the final one, so commit() can rename it without copying.
    explicit UploadSink(const fs::path& filesDir)
        : dir_(filesDir), temp_(filesDir / ("incoming-" + randomHex(12) + ".part")) {
        ctx_ = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
    }
    // Unless commit() succeeded, the temporary file is removed, which covers every early return of
    // handleUpload(). The file is closed first.
    ~UploadSink() {
        if (file_) std::fclose(file_);
        if (!committed_) {
            std::error_code ec;
            fs::remove(temp_, ec);
        }
        EVP_MD_CTX_free(ctx_);
    }
    bool open() {
        // The x makes the open fail if the file already exists, so another upload's data cannot be
        // overwritten. write() and commit() may be used only after this has succeeded.
        file_ = std::fopen(temp_.c_str(), "wbx");
        if (file_) std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
        return file_ != nullptr;
    }
    // The digest and size are updated along with the file, so the data need not be read again. A
    // short write returns false, and the caller must then give up the upload.
    bool write(const char* data, std::size_t size) {
        size_ += static_cast<std::int64_t>(size);
        EVP_DigestUpdate(ctx_, data, size);
        return std::fwrite(data, 1, size, file_) == size;
    }
    // Closes the file and moves it to its stored name; returns that name or empty on failure.
    std::string commit(std::string& sha256) {
        // fclose() writes out what is still buffered, so a full disk may show up only here. The
        // pointer is cleared whatever the result, or the destructor would close the file twice.
        const bool flushed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!flushed) return {};
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx_, digest, &length);
        static const char hex[] = "0123456789abcdef";
        sha256.clear();
        // Two lower-case digits per byte, high half first: the byte 0x3F becomes "3f".
        for (unsigned int i = 0; i < length; ++i) {
            sha256.push_back(hex[digest[i] >> 4]);
            sha256.push_back(hex[digest[i] & 15]);
        }
        // The stored name is random and owes nothing to what the client sent; the name shown to
        // users is kept apart, in the store.
        const std::string stored = randomHex(16) + ".bin";
        std::error_code ec;
        fs::rename(temp_, dir_ / stored, ec);
        if (ec) return {};
        // Set only after the rename, so that a failed one still leaves the destructor to remove
        // the temporary file.
        committed_ = true;
        return stored;
    }
    std::int64_t size() const { return size_; }

private:
    fs::path dir_;
    fs::path temp_;
    std::FILE* file_ = nullptr;
    EVP_MD_CTX* ctx_ = nullptr;
    std::int64_t size_ = 0;
    bool committed_ = false;
};

// The title is escaped here but the body is inserted as HTML, so callers must escape any data they
// put into it.
std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
           "</title></head><body>\n" + body + "\n</body></html>\n";
}

// A code of a start command's array: five random upper-case letters and digits.
std::string newCode() {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // Uses ten hex digits, two for each character: "2b" is 43, and 43 % 32 = 11 picks M. The
    // alphabet has 32 characters and 256 is a multiple of that, so each is equally likely; I, O, 0
    // and 1 are not in it.
    std::string hex = randomHex(5);
    std::string code;
    for (std::size_t i = 0; i < 5; ++i)
        code.push_back(alphabet[std::stoi(hex.substr(i * 2, 2), nullptr, 16) % 32]);
    return code;
}

}  // namespace

Service::Service(ServiceOptions options)
    : options_(std::move(options)),
      store_(std::make_unique<Store>(options_.dataDir)),
      sessions_(options_.sessionTtl) {
    // The demo uses about ten connections at once (trelvan's command and upload workers, vlx, a
    // browser's six, curl); one client address may hold 16, so one that hoards connections still
    // leaves half of the workers to the others, and a slow one gives way to a newer connection of
    // its address (every local client shares 127.0.0.1).
    limits_.workers = 32;
    limits_.perClient = 16;
    limits_.headerTimeout = options_.headerTimeout;
    fs::create_directories(fs::path(options_.dataDir) / "files");
    fs::create_directories(downloadsDir(options_.dataDir));
    const bool tls = !options_.tlsCert.empty() || !options_.tlsKey.empty();
    if (tls) {
        auto server =
            std::make_unique<httplib::SSLServer>(options_.tlsCert.c_str(), options_.tlsKey.c_str());
        // A certificate or key that does not load is reported at construction, before any port is
        // opened.
        if (!server->is_valid()) throw StoreError("the TLS certificate or key cannot be loaded");
        server_ = std::move(server);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // Last, because the handlers are registered on server_, which has to exist by then.
    routes();
}

Service::~Service() = default;

// Opens the port and returns the address really listened on, with the chosen port if 0 was asked
// for. That can differ from origin_, the base of links given to clients, which a configured public
// URL replaces.
std::string Service::bind() {
    int port = options_.port;
    if (port == 0)
        port = server_->bind_to_any_port(options_.host);
    else if (!server_->bind_to_port(options_.host, port))
        port = -1;
    if (port <= 0)
        throw StoreError("cannot listen on " + options_.host + ":" + std::to_string(options_.port));
    const bool tls = !options_.tlsCert.empty();
    // An IPv6 address needs brackets in a URL, so that its colons are not taken for the port's:
    // "::1" becomes "[::1]".
    const std::string host =
        options_.host.find(':') != std::string::npos ? "[" + options_.host + "]" : options_.host;
    origin_ = std::string(tls ? "https" : "http") + "://" + host + ":" + std::to_string(port);
    if (!options_.publicUrl.empty()) {
        origin_ = options_.publicUrl;
        while (!origin_.empty() && origin_.back() == '/') origin_.pop_back();
    }
    connections_ = std::make_unique<Connections>(*server_, limits_);
    // A stop() that came before connections_ existed could only set the flag; it is passed on here
    // so that run() does not serve regardless.
    if (stopRequested_) connections_->stop();
    return std::string(tls ? "https" : "http") + "://" + host + ":" + std::to_string(port);
}

void Service::run() {
    // Without a bind() before it there are no connections, and run() returns at once.
    if (connections_) connections_->run();
}

void Service::stop() {
    // Set before connections_ is looked at, so that a stop arriving before bind() has finished is
    // remembered.
    stopRequested_ = true;
    if (connections_) connections_->stop();
}

std::string Service::cookieHeader(const std::string& id) const {
    std::string cookie = std::string(cookieName) + "=" + id + "; Path=" + options_.cookiePath +
                         "; HttpOnly; SameSite=Lax";
    // The cookieSecure option adds the attribute even when this process has no certificate and
    // itself speaks plain HTTP.
    if (!options_.tlsCert.empty() || options_.cookieSecure) cookie += "; Secure";
    return cookie;
}

// Looks through every Cookie header and every pair in it, since a browser may send several cookies
// of the same name. The first value that sessions_ accepts wins and is also returned through id
// when that is given.
std::optional<Session> Service::sessionOf(const Req& req, std::string* id) {
    for (std::size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
        const std::string header = req.get_header_value("Cookie", i);
        std::size_t pos = 0;
        while (pos < header.size()) {
            std::size_t end = header.find(';', pos);
            if (end == std::string::npos) end = header.size();
            std::string pair = header.substr(pos, end - pos);
            // Pairs are separated by a semicolon and usually a space; without removing the space
            // the second and later names would not match.
            pair.erase(0, pair.find_first_not_of(' '));
            const std::string prefix = std::string(cookieName) + "=";
            // The equals sign is part of the prefix, so a cookie whose name merely begins the same
            // way does not match.
            if (pair.compare(0, prefix.size(), prefix) == 0) {
                const std::string value = pair.substr(prefix.size());
                if (auto session = sessions_.touch(value)) {
                    if (id) *id = value;
                    return session;
                }
            }
            pos = end + 1;
        }
    }
    return std::nullopt;
}

bool Service::authorised(const Req& req) const {
    // With no token configured nobody is authorised; without this test an absent header would
    // equal the empty token.
    return !options_.adminToken.empty() &&
           constantTimeEquals(req.get_header_value("X-Admin-Token"), options_.adminToken);
}

void Service::routes() {
    httplib::Server& s = *server_;
    // The long read time-out is for upload bodies (one read may wait that long); request heads have
    // their own deadline (Connections), which ends once the head is read.
    s.set_read_timeout(limits_.readTimeout);
    s.set_write_timeout(limits_.writeTimeout);
    s.set_keep_alive_timeout(static_cast<time_t>(limits_.keepAlive.count()));
    // An answer goes out in more than one write (head, then body): with Nagle's algorithm the
    // body waits for the client's delayed acknowledgement of the head, some 40 ms an answer on a
    // kept-alive connection, which would hide every client's own cost per request.
    s.set_tcp_nodelay(true);
    // A held request waits before its body is invited: before the "100 Continue" when it asks
    // for one (its body stays with the client meanwhile), else before it is routed.
    s.set_pre_routing_handler([this](const Req& req, Res&) {
        // Ends the deadline for the request head, so that a long body or a hold is not counted
        // against it.
        Connections::headRead();
        markStart();
        // A request that expects "100 Continue" has already been through the other handler;
        // holding it here as well would use up a second hold.
        if (req.get_header_value("Expect") != "100-continue") holdIfArmed(faults_, req);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.set_expect_100_continue_handler([this](const Req& req, Res&) {
        Connections::headRead();
        markStart();
        holdIfArmed(faults_, req);
        // Tells the library to send "100 Continue" and go on to read the body.
        return 100;
    });
    s.set_logger([](const Req& req, const Res& res) {
        accessLog(req, res);
        // Comes after the log line, when the answer is done with.
        Connections::answered();
    });
    s.set_exception_handler([](const Req&, Res& res, std::exception_ptr) {
        // The client gets a fixed text; what the exception said is not sent.
        answer(res, refusal(eRefused, "Error interno del servicio"), 500);
    });
    s.set_error_handler([](const Req&, Res& res) {
        // Fills in only answers that have no content yet, such as that for an unknown path; a body
        // or a content provider set by a handler is left alone.
        if (res.body.empty() && res.content_length_ == 0)
            answer(res, refusal(eBadRequest, "HTTP " + std::to_string(res.status)), res.status);
    });

    s.Post("/es/GQ2.ashx",
           [this](const Req& req, Res& res, const Reader& reader) { handleGq2(req, res, reader); });
    s.Post("/es/up4.ashx", [this](const Req& req, Res& res, const Reader& reader) {
        handleUpload(req, res, reader);
    });
    // Without a token the fault endpoint is not registered at all, so its path is answered like
    // any unknown one.
    if (!options_.adminToken.empty()) {
        s.Post("/__admin/fault", [this](const Req& req, Res& res, const Reader& reader) {
            handleAdminFault(req, res, reader);
        });
        s.Delete("/__admin/fault", [this](const Req& req, Res& res) {
            if (!authorised(req))
                return answer(res, refusal(eRefused, "admin token required"), 403);
            faults_.clear();
            answer(res, JsonObject().str("e", "0").text());
        });
    }

    // Pages: each may carry a fault armed for its path.
    const auto get = [this, &s](const std::string& path,
                                std::function<void(const Req&, Res&)> handler) {
        // The handler is copied into the route's closure because the route lives on after this
        // function returns. A stall only delays: applyFault() returns false and the page is served
        // as usual.
        s.Get(path, [this, handler](const Req& req, Res& res) {
            if (auto fault = faults_.take(req.path, "");
                fault && applyFault(*fault, req, res, nullptr))
                return;
            handler(req, res);
        });
    };
    get("/es/", [](const Req&, Res& res) {
        res.set_content(page("Velmora",
                             "<h1>Velmora</h1><p>Archivo de documentos.</p>"
                             "<p><a href=\"/es/signup.aspx\">Crear una cuenta</a></p>"),
                        htmlType);
    });
    get("/es/signup.aspx", [](const Req&, Res& res) {
        res.set_content(
            page("Velmora - Alta", "<h1>Alta en Velmora</h1><p>Cree su cuenta de Velmora.</p>"),
            htmlType);
    });
    get("/es/app.aspx", [this](const Req& req, Res& res) { handleWebApp(req, res); });
    get("/plugins/es/trelvan/versioninfo.html", [this](const Req&, Res& res) {
        res.set_content(versionInfoDocument(store_->builds()), htmlType);
    });
    get("/plugins/es/trelvan/versiondetail.html", [this](const Req&, Res& res) {
        // origin_ is read when the request comes, as bind() sets it only after these routes have
        // been made.
        res.set_content(versionDetailDocument(store_->builds(), origin_), htmlType);
    });
    get("/plugins/es/trelvan/helpdetail.html",
        [this](const Req&, Res& res) { res.set_content(store_->setting("help"), htmlType); });
    get("/es_tools.html", [](const Req&, Res& res) {
        res.set_content(page("Velmora tools",
                             "<h1>Velmora tools</h1><p>Herramientas de escritorio de Velmora.</p>"
                             "<p><a href=\"/autoupdatetrv\">Descargar</a></p>"),
                        htmlType);
    });
    get("/autoupdatetrv", [this](const Req&, Res& res) {
        const auto builds = store_->builds();
        std::string body = "<h1>Velmora tools</h1>";
        // front() on an empty list would be undefined, so the page says that nothing is published;
        // otherwise the list's first build is offered.
        if (builds.empty()) {
            body += "<p>No hay ninguna versión publicada.</p>";
        } else {
            const std::string url =
                installerPath(builds.front().number, builds.front().installerName);
            body += "<p><a href=\"" + htmlEscape(url) + "\">Versión " +
                    std::to_string(builds.front().number) + "</a></p>";
        }
        res.set_content(page("Velmora tools", body), htmlType);
    });
    get(R"(/downloads/(\d{1,9})/([A-Za-z0-9_-][A-Za-z0-9._-]{0,200}))",
        [this](const Req& req, Res& res) { handleDownload(req, res); });
}

// Returns true when the fault has produced the answer and the caller must stop, false when the
// request should go on normally. The reader is null when there is no body or it has been read
// already. The delay applies first, in whatever mode.
bool Service::applyFault(const Fault& fault, const Req& req, Res& res, const Reader* reader) {
    if (fault.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    switch (fault.mode) {
        case Fault::Mode::Stall:
        case Fault::Mode::Hold:  // taken before routing, never here
            return false;
        case Fault::Mode::Drop: {
            std::int64_t received = 0;
            // Reads until the wanted number of bytes has arrived, so the connection breaks in the
            // middle of the body. With 0 it is dropped without reading.
            if (reader && fault.dropAfter > 0) {
                (*reader)([&](const char*, std::size_t size) {
                    received += static_cast<std::int64_t>(size);
                    return received < fault.dropAfter;
                });
            }
            dropConnection(req);
            // The client will not receive this status; it is what the access log shows for the
            // dropped request.
            res.status = 500;
            return true;
        }
        case Fault::Mode::Status:
            res.status = fault.status;
            // Without a body of its own the fault sends a JSON refusal naming the status; a given
            // body goes out as plain text.
            res.set_content(fault.body.empty()
                                ? refusal(eRefused, "HTTP " + std::to_string(fault.status))
                                : fault.body,
                            fault.body.empty() ? jsonType : "text/plain; charset=utf-8");
            break;
        case Fault::Mode::NonJson:
            res.status = 200;
            res.set_content(fault.body, htmlType);
            break;
        case Fault::Mode::Refuse:
            answer(res, refusal(fault.e, fault.m));
            break;
    }
    // Unread body bytes would be taken for the next request on the connection, so they are
    // discarded first. If that fails, the answer is written directly and the connection closed.
    if (reader && !drain(req, *reader)) answerAndClose(req, res, res.status, res.body);
    return true;
}

void Service::handleGq2(const Req& req, Res& res, const Reader& reader) {
    // Faults without a command filter are drawn before the body is read, so that a drop can happen
    // in the middle of it.
    if (auto fault = faults_.take(req.path, ""); fault && applyFault(*fault, req, res, &reader))
        return;
    std::string body;
    bool tooLarge = false;
    std::size_t total = 0;
    const bool complete = reader([&](const char* data, std::size_t size) {
        total += size;
        // Nothing beyond the limit is stored, so a huge body costs time but not memory. Up to 256
        // MiB are read in all; past that the reader stops, and the answer goes through
        // answerAndClose().
        if (body.size() + size > maxJsonBody) {
            tooLarge = true;  // read on (and discard) to answer on a healthy connection
            return total <= (std::size_t(256) << 20);
        }
        body.append(data, size);
        return true;
    });
    if (!complete)
        return answerAndClose(
            req, res, tooLarge ? 413 : 400,
            refusal(eBadRequest, tooLarge ? "Petición demasiado grande" : "Petición incompleta"));
    if (tooLarge) return answer(res, refusal(eBadRequest, "Petición demasiado grande"), 413);
    const auto members = parseStringObject(body);
    if (!members) return answer(res, refusal(eBadRequest, "JSON no válido"), 400);
    const std::string code = get(*members, "c");
    // Faults for a single command can be matched only now, as the command is in the body. The body
    // has been read, so no reader is passed.
    if (auto fault = faults_.take(req.path, commandRole(code, req));
        fault && applyFault(*fault, req, res, nullptr))
        return;

    std::string json;
    // The four fixed codes establish a session or a device and do not need a signed-in caller;
    // every other code goes to command(), which requires one.
    if (code == "O")
        json = login(*members, res);
    else if (code == "O26")
        json = registerDevice(*members);
    else if (code == "O28")
        json = sessionStep1(*members, req, res);
    else if (code == "O27")
        json = sessionStep2(*members, req, res);
    else
        json = command(code, req);
    answer(res, json);
}

// Gives the name under which a fault can address a command. Codes handed out per session are
// random and cannot be written into a fault beforehand, so they are mapped to fixed words such as
// "ping"; fixed codes stand for themselves. Without a session or a known code the result is empty.
std::string Service::commandRole(const std::string& code, const Req& req) {
    if (code == "O" || code == "O26" || code == "O28" || code == "O27" || code == "001a" ||
        code == "001b")
        return code;
    const auto session = sessionOf(req);
    if (!session) return {};
    const auto codes = sessions_.codesFor(*session);
    if (!codes || code.empty()) return {};
    if (code == codes->folderList) return "folders";
    if (code == codes->connect) return "connect";
    if (code == codes->ping) return "ping";
    if (code == codes->webSession) return "websession";
    return {};
}

std::string Service::login(const std::map<std::string, std::string>& m, Res& res) {
    const auto account = store_->checkPassword(get(m, "z1"), get(m, "z2"));
    // One text for an unknown email and a wrong password, so the answer does not tell which it
    // was.
    if (!account) return refusal(eRefused, "Email o contraseña incorrectos");
    Session session;
    session.kind = SessionKind::Login;
    session.account = *account;
    res.set_header("Set-Cookie", cookieHeader(sessions_.open(session)));
    return JsonObject().str("e", "0").text();
}

std::string Service::registerDevice(const std::map<std::string, std::string>& m) {
    const std::string deviceId = get(m, "t1");
    const std::string description = get(m, "t2");
    // All members must be present, though some may be empty; the first one missing is named in the
    // refusal.
    for (const char* key : {"t1", "t2", "ap", "dd", "d1", "z1", "z2"})
        if (!m.count(key)) return refusal(eBadRequest, std::string("Falta el dato ") + key);
    // The description may not be empty because sessionStep2() uses it as the secret part of the
    // device's proof.
    if (deviceId.size() < 2 || description.empty())
        return refusal(eBadRequest, "Identificador de equipo no válido");
    const auto account = store_->checkPassword(get(m, "z1"), get(m, "z2"));
    if (!account) return refusal(eRefused, "Email o contraseña incorrectos");
    // The identifier of a device is no secret (step 1 of a device session presents it alone): a
    // registration that names another account's device must not take it over, or that device's
    // uploads would go to the caller's account.
    if (!store_->linkDevice(deviceId, *account, description, get(m, "ap"), get(m, "dd"),
                            get(m, "d1")))
        return refusal(eRefused, "El equipo está vinculado a otra cuenta");
    return JsonObject().str("e", "0").text();
}

std::string Service::sessionStep1(const std::map<std::string, std::string>& m, const Req&,
                                  Res& res) {
    const std::string deviceId = get(m, "t1");
    const auto device = store_->device(deviceId);
    if (!device) return refusal(eRefused, "Equipo no registrado");
    Session session;
    session.kind = SessionKind::DeviceStep1;
    session.account = device->account;
    session.deviceId = deviceId;
    // A fresh random value for each attempt, so a proof computed for an earlier one does not fit.
    session.value = randomHex(16);
    res.set_header("Set-Cookie", cookieHeader(sessions_.open(session)));
    return JsonObject().str("e", "0").str("v", session.value).text();
}

std::string Service::sessionStep2(const std::map<std::string, std::string>& m, const Req& req,
                                  Res& res) {
    std::string id;
    const auto step1 = sessionOf(req, &id);
    // Accepts only a session opened by sessionStep1(); a login or a finished device session cannot
    // enter here.
    if (!step1 || step1->kind != SessionKind::DeviceStep1)
        return refusal(eNoSession, "Sesión no válida o caducada");
    // One proof per value: a failed proof needs a new step 1.
    sessions_.close(id);
    const auto device = store_->device(step1->deviceId);
    // The device is looked up again because its registration may have changed since step 1.
    if (!device || device->account != step1->account)
        return refusal(eRefused, "Equipo no registrado");
    // The client must send the upper-case hex SHA-256 of the description followed directly by the
    // value: "pc" and "ab12" are hashed as "pcab12". This proves that it knows the description
    // without sending it.
    const std::string expected = sha256HexUpper(device->description + step1->value);
    if (!constantTimeEquals(get(m, "ft"), expected))
        return refusal(eRefused, "Prueba de equipo no válida");
    Session session;
    session.kind = SessionKind::Device;
    session.account = step1->account;
    session.deviceId = step1->deviceId;
    session.value = randomHex(16);
    // A fresh cookie value: the authenticated session never reuses the one of step 1.
    res.set_header("Set-Cookie", cookieHeader(sessions_.open(session)));
    return JsonObject().str("e", "0").str("v", session.value).text();
}

std::string Service::command(const std::string& code, const Req& req) {
    std::string id;
    const auto session = sessionOf(req, &id);
    // A step 1 session has named a device but proved nothing, so it counts as no session here.
    if (!session || session->kind == SessionKind::DeviceStep1)
        return refusal(eNoSession, "Sesión no válida o caducada");

    if (code == "001a" || code == "001b") {
        const bool login = code == "001a";
        // "001a" belongs to login sessions and "001b" to device sessions; the refusal is for a
        // code used with the other kind.
        if (login != (session->kind == SessionKind::Login))
            return refusal(eRefused, login ? "Comando de inicio de una sesión de equipo"
                                           : "Comando de inicio de un login");
        CommandCodes codes;
        // Indices of the four codes in the array; every other element is a decoy code.
        const std::size_t length = login ? 60 : 52;
        // The positions are part of the protocol: the client finds each code by its index, so
        // changing one breaks it. A login finds ping at 41 of 60 codes, a device at 36 of 52.
        const std::size_t iFolders = login ? 4 : 1, iConnect = login ? 3 : 0,
                          iPing = login ? 41 : 36, iWeb = login ? 53 : 48;
        std::vector<std::string> array;
        // Repeated codes are discarded and drawn again; otherwise a decoy could equal a real code,
        // or two commands could share one.
        while (array.size() < length) {
            std::string c = newCode();
            if (std::find(array.begin(), array.end(), c) == array.end())
                array.push_back(std::move(c));
        }
        codes.folderList = array[iFolders];
        codes.connect = array[iConnect];
        codes.ping = array[iPing];
        codes.webSession = array[iWeb];
        // Stored under the session's id, so the codes sent in this answer are the ones its later
        // requests are checked against.
        sessions_.setCodes(id, codes);
        std::string list = "[";
        for (std::size_t i = 0; i < array.size(); ++i)
            list += (i ? "," : "") + jsonString(array[i]);
        list += "]";
        return JsonObject().str("e", "0").raw(login ? "VL" : "v", list).text();
    }

    const auto codes = sessions_.codesFor(*session);
    // Until a start command has run the session has no codes, so every other command is refused as
    // unknown.
    if (!codes || code.empty()) return refusal(eRefused, "Comando desconocido");
    if (code == codes->folderList) return folderList(session->account);
    // Both just confirm the session, which sessionOf() has already looked up through touch()
    // above.
    if (code == codes->connect || code == codes->ping) return JsonObject().str("e", "0").text();
    if (code == codes->webSession) return webSession(session->account);
    return refusal(eRefused, "Comando desconocido");
}

std::string Service::folderList(std::int64_t account) {
    std::string own = "[";
    for (const Folder& f : store_->ownFolders(account)) {
        // A length above 1 means that something follows the opening bracket, so a comma is due; an
        // empty list stays "[]".
        if (own.size() > 1) own += ",";
        own += JsonObject()
                   .str("id", std::to_string(f.id))
                   .str("p", std::to_string(f.parent))
                   .str("txt", f.name)
                   .str("t", f.type)
                   .text();
    }
    own += "]";
    std::string shared = "[";
    // Built alongside the shared list, with one entry for each folder under its id: a writable
    // folder 7 adds the key "7" with dw "1", a read-only one has "0".
    std::string info = "{";
    for (const SharedFolder& s : store_->sharedFolders(account)) {
        if (shared.size() > 1) {
            shared += ",";
            info += ",";
        }
        shared += JsonObject()
                      .str("id", std::to_string(s.folder.id))
                      .str("p", std::to_string(s.folder.parent))
                      .str("txt", s.folder.name)
                      .text();
        info += jsonString(std::to_string(s.folder.id)) + ":" +
                JsonObject().str("dw", s.writable ? "1" : "0").text();
    }
    shared += "]";
    info += "}";
    return JsonObject().str("e", "0").raw("VL", own).raw("TS", shared).raw("PI", info).text();
}

std::string Service::webSession(std::int64_t account) {
    const std::string token = randomHex(20);
    {
        std::lock_guard lock(webTokensMutex_);
        const auto now = std::chrono::steady_clock::now();
        // Tokens that were never used are cleared out here, whenever a new one is made, so they do
        // not pile up. erase() returns the next element, as the erased iterator can no longer be
        // advanced.
        for (auto it = webTokens_.begin(); it != webTokens_.end();)
            it = now - it->second.second > std::chrono::minutes(5) ? webTokens_.erase(it)
                                                                   : std::next(it);
        webTokens_[token] = {account, now};
    }
    return JsonObject().str("e", "0").str("url", origin_ + "/es/app.aspx?k=" + token).text();
}

void Service::handleWebApp(const Req& req, Res& res) {
    // 0 means no valid token, and is also what remains when the token is found but is over five
    // minutes old.
    std::int64_t account = 0;
    {
        std::lock_guard lock(webTokensMutex_);
        const auto it = webTokens_.find(req.get_param_value("k"));
        if (it != webTokens_.end()) {
            if (std::chrono::steady_clock::now() - it->second.second <= std::chrono::minutes(5))
                account = it->second.first;
            // Erased under the same lock as the lookup, so two requests with one token cannot both
            // succeed; an expired one goes too.
            webTokens_.erase(it);  // one use only
        }
    }
    if (account == 0) {
        res.status = 403;
        res.set_content(page("Velmora", "<h1>Velmora</h1><p>Este enlace ya no es válido.</p>"),
                        htmlType);
        return;
    }
    std::string body =
        "<h1>Velmora</h1><p>Cuenta: " + htmlEscape(store_->accountEmail(account)) + "</p><ul>";
    for (const Folder& f : store_->ownFolders(account))
        body += "<li>" + htmlEscape(f.name) + "</li>";
    body += "</ul>";
    res.set_content(page("Velmora", body), htmlType);
}

void Service::handleDownload(const Req& req, Res& res) {
    // The route's pattern supplies the build number and the file name. The name cannot contain a
    // slash or start with a dot, so it cannot be "..".
    const fs::path file =
        fs::path(downloadsDir(options_.dataDir)) / req.matches[1].str() / req.matches[2].str();
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || !fs::is_regular_file(file)) {
        res.status = 404;
        res.set_content(page("Velmora", "<p>No encontrado.</p>"), htmlType);
        return;
    }
    // Held through a shared pointer because both callbacks below need the stream and run after
    // this function has returned. The last one closes it.
    auto stream = std::make_shared<std::FILE*>(std::fopen(file.c_str(), "rb"));
    if (!*stream) {
        res.status = 404;
        return;
    }
    res.set_content_provider(
        size, "application/octet-stream",
        [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            char buffer[65536];
            // The library asks for one range after another, so each call seeks to its offset and
            // sends at most 64 KiB. Reading nothing is an error, as the size has already been
            // announced.
            if (std::fseek(*stream, static_cast<long>(offset), SEEK_SET) != 0) return false;
            const std::size_t got = std::fread(buffer, 1, std::min(length, sizeof buffer), *stream);
            return got > 0 && sink.write(buffer, got);
        },
        [stream](bool) { std::fclose(*stream); });
}

void Service::handleAdminFault(const Req& req, Res& res, const Reader& reader) {
    std::string body;
    reader([&](const char* data, std::size_t size) {
        body.append(data, size);
        return body.size() <= maxJsonBody;
    });
    // Checked after the body has been read, so that a refused request's description is not left on
    // the connection for the next one.
    if (!authorised(req)) return answer(res, refusal(eRefused, "admin token required"), 403);
    std::string error;
    const auto fault = parseFault(body, error);
    if (!fault) return answer(res, refusal(eBadRequest, error), 400);
    faults_.add(*fault);
    answer(res, JsonObject().str("e", "0").text());
}

void Service::handleUpload(const Req& req, Res& res, const Reader& reader) {
    if (!sessionOf(req)) {
        // Even without a session the body is read away first, so the client gets the refusal
        // instead of a broken connection while still sending.
        if (!drain(req, reader))
            return answerAndClose(req, res, 200,
                                  refusal(eNoSession, "Sesión no válida o caducada"));
        return answer(res, refusal(eNoSession, "Sesión no válida o caducada"));
    }
    std::optional<Fault> fault = faults_.take(req.path, "");
    // A drop is left out here because it has to happen while the upload is being parsed; after a
    // stall the upload goes on.
    if (fault && fault->mode != Fault::Mode::Drop && applyFault(*fault, req, res, &reader)) return;
    if (fault && fault->mode == Fault::Mode::Drop && fault->dropAfter == 0) {
        dropConnection(req);
        res.status = 500;
        return;
    }

    // Creates nothing on disk until open() is called for the file part. From then on each return
    // before a successful commit() removes the temporary file.
    UploadSink sink(fs::path(options_.dataDir) / "files");
    std::map<std::string, std::string> fields;
    std::string field;
    bool inFile = false;
    bool fileSeen = false;
    bool broken = false;
    bool storageFailed = false;
    std::int64_t received = 0;
    const bool complete = reader(
        [&](const httplib::MultipartFormData& part) {
            // A part counts as the file if it has a file name or if its own name contains
            // "-inputFile", so a file sent without a name is recognised too.
            const bool isFile =
                !part.filename.empty() || part.name.find("-inputFile") != std::string::npos;
            // Whatever is wrong, the body is read to its end (and discarded) so that the refusal
            // reaches the client on a healthy connection.
            inFile = false;
            field.clear();
            if (broken) return true;
            if (isFile) {
                if (fileSeen || !sink.open()) {
                    broken = true;
                    // Tells the two failures apart: a second file is the client's mistake and
                    // gives 400, a file that could not be opened is the service's and gives 500.
                    storageFailed = !fileSeen;
                    return true;
                }
                fileSeen = inFile = true;
                return true;
            }
            // At most 16 different text parts are taken; the limit and the ban on duplicates bound
            // the memory used together with maxTextPart.
            if (fields.size() >= 16 || fields.count(part.name)) {
                broken = true;
                return true;
            }
            field = part.name;
            // Creates the entry at once, so that a part with empty content still counts as
            // present.
            fields[field];
            return true;
        },
        [&](const char* data, std::size_t size) {
            received += static_cast<std::int64_t>(size);
            // Counts the content of all parts, text and file alike. With dropAfter 1000, the
            // connection is cut at the first piece that brings the total to 1000 or more.
            if (fault && fault->mode == Fault::Mode::Drop && received >= fault->dropAfter) {
                dropConnection(req);
                return false;
            }
            // Once the upload is broken the rest is only discarded, up to 256 MiB received; a good
            // upload has no such limit here.
            if (broken) return received <= (std::int64_t(256) << 20);
            if (inFile) {
                if (!sink.write(data, size)) storageFailed = broken = true;
                return true;
            }
            if (field.empty()) return true;
            std::string& value = fields[field];
            if (value.size() + size > maxTextPart)
                broken = true;
            else
                value.append(data, size);
            return true;
        });
    // Comes before the other checks because the dropped connection also makes the reader report
    // failure, and there is nobody left to answer.
    if (fault && fault->mode == Fault::Mode::Drop) {
        res.status = 500;
        return;
    }
    // An incomplete body leaves the connection in an unknown position, so the answer has to close
    // it; the refusals below can use it normally.
    if (!complete)
        return answerAndClose(req, res, 400, refusal(eBadRequest, "Datos de subida no válidos"));
    if (storageFailed) return answer(res, refusal(eRefused, "No se pudo guardar el archivo"), 500);
    if (broken) return answer(res, refusal(eBadRequest, "Datos de subida no válidos"), 400);
    if (!fileSeen || !fields.count("w") || !fields.count("t"))
        return answer(res, refusal(eBadRequest, "Faltan partes de la subida (archivo, w, t)"));

    // The session must still be alive when the file has arrived: long uploads need keep-alives.
    const auto session = sessionOf(req);
    if (!session || session->kind == SessionKind::DeviceStep1)
        return answer(res, refusal(eNoSession, "Sesión no válida o caducada"));
    std::int64_t folder = 0;
    if (fields.count("f")) {
        const std::string& text = fields["f"];
        if (!isDecimal(text)) return answer(res, refusal(eUnknownFolder, "Carpeta desconocida"));
        folder = std::stoll(text);
        // A folder the account cannot see gets the same answer as one that does not exist, while a
        // read-only one has its own code.
        switch (store_->access(session->account, folder)) {
            case FolderAccess::None:
                return answer(res, refusal(eUnknownFolder, "Carpeta desconocida"));
            case FolderAccess::ReadOnly:
                return answer(res, refusal(eReadOnly, "Carpeta de solo lectura"));
            case FolderAccess::Writable:
                break;
        }
    } else {
        // Without a folder the file goes to the inbox of the session's account.
        folder = store_->inbox(session->account);
    }
    std::string sha256;
    // Stored only after the session and the folder have been accepted, and recorded in the store
    // after that, so a row is not added for a file that could not be saved.
    const std::string stored = sink.commit(sha256);
    if (stored.empty()) return answer(res, refusal(eRefused, "No se pudo guardar el archivo"), 500);
    const std::int64_t id = store_->addFile(session->account, folder, displayName(fields["t"]),
                                            sink.size(), sha256, stored);
    answer(res, JsonObject().str("e", "0").str("id", std::to_string(id)).text());
}

}  // namespace devserver
