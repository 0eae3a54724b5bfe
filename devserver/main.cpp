// velmora-devserver: the reference Velmora service and its admin commands.
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "devserver/publish.h"
#include "devserver/service.h"
#include "devserver/store.h"

using namespace devserver;

namespace {

const char usage[] =
    "usage: velmora-devserver serve --data DIR [--listen HOST:PORT] [--tls-cert F --tls-key F]\n"
    "                                [--session-ttl SECONDS] [--header-timeout SECONDS] "
    "[--public-url URL]\n"
    "                                [--cookie-path PATH] [--cookie-secure]\n"
    "       velmora-devserver add-account --data DIR EMAIL   (the password: one line on standard "
    "input)\n"
    "       velmora-devserver add-folder --data DIR EMAIL NAME [--parent ID] [--type T]\n"
    "       velmora-devserver share-folder --data DIR OWNER FOLDER_ID WITH_EMAIL [--read-only]\n"
    "       velmora-devserver list-files --data DIR EMAIL\n"
    "       velmora-devserver set-help --data DIR TEXT\n"
    "       velmora-devserver publish-build --data DIR N --installer FILE --secret-key KEY\n"
    "                                [--change T]... [--add T]... [--fix T]...\n"
    "environment: VELMORA_ADMIN_TOKEN (serve) enables the fault endpoint for requests with this "
    "token\n";

// The options are a list and not a map because --change, --add and --fix may be repeated, and
// admin() passes them on in the order given.
struct Args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>>
        options;  // in order; flags have an empty value
    std::string value(const std::string& name, const std::string& fallback = {}) const {
        // The first occurrence wins when an option is repeated. A flag yields its stored empty
        // value, so flags have to be tested with has().
        for (const auto& [key, value] : options)
            if (key == name) return value;
        return fallback;
    }
    bool has(const std::string& name) const {
        for (const auto& option : options)
            if (option.first == name) return true;
        return false;
    }
};

// An option that takes no value must be listed here; otherwise parse() swallows the argument after
// it as its value.
const std::vector<std::string> flags = {"--read-only", "--cookie-secure"};

// Options may come anywhere; every option except the flags takes the next argument as its value.
bool parse(int argc, char** argv, Args& args) {
    // argv[0] is the program and argv[1] the command, which main() reads itself.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0) {
            if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
                args.options.emplace_back(arg, "");
            } else {
                if (i + 1 >= argc) return false;
                // The next argument is consumed whatever it looks like, even when it starts with
                // two dashes. An option at the very end has no value, and main() then prints the
                // usage.
                args.options.emplace_back(arg, argv[++i]);
            }
        } else {
            args.positional.push_back(arg);
        }
    }
    return true;
}

// Secrets never come from the command line, which every user of the machine can read (ps): the
// admin token comes from the environment, a password from standard input. The old arguments
// still work (older scripts and tests use them) but warn.
constexpr const char* adminTokenVariable = "VELMORA_ADMIN_TOKEN";

// Goes to standard error, so that scripts reading an address or an id from standard output are not
// disturbed.
void warnVisible(const std::string& what, const std::string& instead) {
    std::cerr << "velmora-devserver: warning: " << what
              << " on the command line can be read by every user of this machine (ps); " << instead
              << "\n";
}

std::string adminToken(const Args& args) {
    if (args.has("--admin-token")) {
        warnVisible("--admin-token", std::string("set ") + adminTokenVariable + " instead");
        return args.value("--admin-token");
    }
    const char* value = std::getenv(adminTokenVariable);
    // Copied into a string before the variable is removed, because the pointer from getenv() need
    // not stay valid after unsetenv().
    const std::string token = value ? value : "";
    ::unsetenv(adminTokenVariable);  // not handed on to anything the service starts
    return token;
}

// The password of add-account: one line of standard input, typed without echo on a terminal.
std::string readPassword() {
    // Input from a pipe or a file skips the prompt and the terminal settings, so scripts can
    // supply the password the same way.
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        std::cerr << "Password: " << std::flush;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed either, so the cursor is still on the prompt's line.
        std::cerr << "\n";
    }
    if (!got)
        throw StoreError(
            "add-account reads the password from standard input (one line), and none came");
    // A line that ends in CR LF leaves the CR behind after getline(); kept, it would become part
    // of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) throw StoreError("the password is empty");
    return line;
}

// Accepts a decimal number that is not negative and fills the whole text: "12" and "0" pass, while
// "12x", "-1" and an empty text throw. Besides folder ids it reads the port, the time-outs and the
// build number.
std::int64_t parseId(const std::string& text) {
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0) throw StoreError("not a folder id: " + text);
    return value;
}

// Turns an email into the account's id, and throws for an unknown one so that no command goes on
// without an account.
std::int64_t account(Store& store, const std::string& email) {
    const auto id = store.accountByEmail(email);
    if (!id) throw StoreError("no account " + email);
    return *id;
}

int serve(const Args& args) {
    ServiceOptions options;
    options.dataDir = args.value("--data");
    const std::string listen = args.value("--listen", "127.0.0.1:0");
    // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:8080"
    // gives the host "[::1]", which loses its brackets below, and port 8080. The default port 0
    // lets Service::bind() pick a free one.
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos) throw StoreError("--listen needs HOST:PORT");
    options.host = listen.substr(0, colon);
    if (options.host.size() > 2 && options.host.front() == '[' && options.host.back() == ']')
        options.host = options.host.substr(1, options.host.size() - 2);
    options.port = static_cast<int>(parseId(listen.substr(colon + 1)));
    options.tlsCert = args.value("--tls-cert");
    options.tlsKey = args.value("--tls-key");
    // Comparing the two empty() results refuses exactly the case where one is given without the
    // other; neither means plain HTTP.
    if (options.tlsCert.empty() != options.tlsKey.empty())
        throw StoreError("--tls-cert and --tls-key go together");
    options.adminToken = adminToken(args);
    options.sessionTtl = std::chrono::seconds(parseId(args.value("--session-ttl", "1200")));
    options.headerTimeout = std::chrono::seconds(parseId(args.value("--header-timeout", "10")));
    // Zero is refused for this time-out only; parseId() has already refused negative numbers for
    // both.
    if (options.headerTimeout.count() == 0)
        throw StoreError("--header-timeout needs at least 1 second");
    options.publicUrl = args.value("--public-url");
    options.cookiePath = args.value("--cookie-path", "/es/");
    // The path is copied as it stands into the Set-Cookie header, where a semicolon would begin
    // another attribute and a line break another header.
    if (options.cookiePath.empty() || options.cookiePath[0] != '/' ||
        options.cookiePath.find_first_of("; \r\n") != std::string::npos)
        throw StoreError("--cookie-path needs an absolute path");
    options.cookieSecure = args.has("--cookie-secure");

    // SIGINT and SIGTERM stop the service from a thread of their own; SIGPIPE is ignored (a client
    // that goes away must not end the service).
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before the service and the stopper thread are created: new threads inherit the
    // signal mask, so no other thread is interrupted by these signals, and sigwait() needs them
    // blocked.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Service service(options);
    const std::string address = service.bind();
    std::cout << address << std::endl;  // the first line: where the service listens
    // Started after bind(), so the thread finds a service that is already listening. It ends after
    // one signal.
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        service.stop();
    });
    service.run();
    // When run() returns without a signal, the stopper is still in sigwait(); this wakes it so
    // that join() can finish. Destroying the thread object unjoined would end the process.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}

int admin(const std::string& command, const Args& args) {
    const std::string dataDir = args.value("--data");
    const auto& p = args.positional;
    // Each branch calls this before it indexes p, which has no bounds check of its own.
    const auto need = [&](std::size_t count) {
        if (p.size() != count) throw StoreError("wrong number of arguments for " + command);
    };
    Store store(dataDir);
    if (command == "add-account") {
        // Two positional arguments are the older form with the password on the command line; it is
        // accepted with a warning. Otherwise exactly the email is expected and the password is
        // read from standard input.
        if (p.size() == 2)
            warnVisible("a password", "give it on standard input instead");
        else
            need(1);
        const std::string password = p.size() == 2 ? p[1] : readPassword();
        std::cout << store.addAccount(p[0], password) << "\n";
    } else if (command == "add-folder") {
        need(2);
        // Parent 0 stands for no parent folder given.
        const std::int64_t parent = args.has("--parent") ? parseId(args.value("--parent")) : 0;
        std::cout << store.addFolder(account(store, p[0]), p[1], parent, args.value("--type", "0"))
                  << "\n";
    } else if (command == "share-folder") {
        need(3);
        store.share(account(store, p[0]), parseId(p[1]), account(store, p[2]),
                    args.has("--read-only"));
    } else if (command == "list-files") {
        need(1);
        for (const FileRow& file : store.listFiles(account(store, p[0])))
            std::cout << file.folder << "\t" << file.name << "\t" << file.size << "\t"
                      << file.sha256 << "\n";
    } else if (command == "set-help") {
        need(1);
        store.setSetting("help", p[0]);
    } else if (command == "publish-build") {
        need(1);
        PublishRequest request;
        request.build = static_cast<int>(parseId(p[0]));
        request.installer = args.value("--installer");
        request.secretKey = args.value("--secret-key");
        // The entry's kind is the option's name without its dashes, so "--fix" with a text becomes
        // an entry of kind "fix". Other options in the list are passed over.
        for (const auto& [key, value] : args.options)
            if (key == "--change" || key == "--add" || key == "--fix")
                request.entries.push_back(BuildEntry{key.substr(2), value});
        publishBuild(store, dataDir, request);
    } else {
        std::cerr << usage;
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The data folder holds password hashes and device descriptions (the secret of each device
    // session): whatever the umask it was started with, the service creates nothing that other
    // users may read.
    ::umask(077);
    if (argc < 2) {
        std::cerr << usage;
        return 2;
    }
    const std::string command = argv[1];
    Args args;
    // --data is required by every command, so it is checked once here; an empty value counts as
    // missing.
    if (!parse(argc, argv, args) || args.value("--data").empty()) {
        std::cerr << usage;
        return 2;
    }
    try {
        // Anything other than "serve" goes to admin(), which prints the usage for names it does
        // not know. Errors thrown by either end in exit status 1, wrong usage in 2.
        return command == "serve" ? serve(args) : admin(command, args);
    } catch (const std::exception& error) {
        std::cerr << "velmora-devserver: " << error.what() << "\n";
        return 1;
    }
}
