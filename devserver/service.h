// The reference Velmora service: application host (/es/...) and web host in one HTTP(S) listener.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "devserver/connections.h"
#include "devserver/faults.h"
#include "devserver/sessions.h"
#include "devserver/store.h"

namespace httplib {
class Server;
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace devserver {

struct ServiceOptions {
    std::string dataDir;
    std::string host = "127.0.0.1";
    int port = 0;         // 0 = any free port
    std::string tlsCert;  // both set: HTTPS
    std::string tlsKey;
    std::string adminToken;  // empty: no admin endpoint
    std::chrono::seconds sessionTtl{1200};
    std::string publicUrl;  // address handed out in links; default: the listening address
    std::chrono::seconds headerTimeout{10};  // a request head must be complete within this time
    std::string cookiePath = "/es/";         // Path attribute of the session cookie
    bool cookieSecure = false;               // mark the session cookie Secure also over plain HTTP
};

class Service {
public:
    explicit Service(ServiceOptions options);
    ~Service();

    // Binds the listener and returns its address ("http://127.0.0.1:PORT"); throws on failure.
    std::string bind();
    // Serves until stop().
    void run();
    void stop();

private:
    using Req = httplib::Request;
    using Res = httplib::Response;
    using Reader = httplib::ContentReader;

    void routes();
    void handleGq2(const Req& req, Res& res, const Reader& reader);
    void handleUpload(const Req& req, Res& res, const Reader& reader);
    void handleAdminFault(const Req& req, Res& res, const Reader& reader);
    void handleWebApp(const Req& req, Res& res);
    void handleDownload(const Req& req, Res& res);

    // Login, registration and the device-session steps.
    std::string login(const std::map<std::string, std::string>& m, Res& res);
    std::string registerDevice(const std::map<std::string, std::string>& m);
    std::string sessionStep1(const std::map<std::string, std::string>& m, const Req& req, Res& res);
    std::string sessionStep2(const std::map<std::string, std::string>& m, const Req& req, Res& res);
    // Start commands and the commands whose codes they hand out.
    std::string command(const std::string& code, const Req& req);
    std::string folderList(std::int64_t account);
    std::string webSession(std::int64_t account);

    // Applies a fault armed for this request; true when the fault answered (or dropped) it.
    bool applyFault(const Fault& fault, const Req& req, Res& res, const Reader* reader);
    // Role of a GQ2 command for fault filters ("O", "O26", "O28", "O27", "001a", "001b",
    // "folders", "connect", "ping", "websession"; empty when unknown).
    std::string commandRole(const std::string& code, const Req& req);
    std::optional<Session> sessionOf(const Req& req, std::string* id = nullptr);
    std::string cookieHeader(const std::string& id) const;
    bool authorised(const Req& req) const;

    ServiceOptions options_;
    std::unique_ptr<Store> store_;
    SessionTable sessions_;
    FaultTable faults_;
    ConnectionLimits limits_;
    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<Connections> connections_;
    std::atomic<bool> stopRequested_{false};
    std::string origin_;
    std::mutex webTokensMutex_;
    std::map<std::string, std::pair<std::int64_t, std::chrono::steady_clock::time_point>>
        webTokens_;
};

}  // namespace devserver
