/*
 * Publishes an installer: checks it, copies it into the download folder of its build, has minisign
 * sign the copy and then records the build in the store. publishBuild() drives these steps, and
 * its order matters, since the store must not list a build whose files are not in place. The
 * external programs dpkg-deb and minisign are started through run(), which passes arguments
 * directly and reports failure as a status. Failures that publishBuild() finds are thrown as
 * StoreError.
 */
#include "devserver/publish.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

extern char** environ;

namespace devserver {

namespace fs = std::filesystem;

std::string downloadsDir(const std::string& dataDir) {
    return (fs::path(dataDir) / "web" / "downloads").string();
}

bool isPackageName(const std::string& name) {
    // The length must exceed four, so a bare ".deb" does not count; the comparison is
    // case-sensitive.
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".deb") == 0;
}

std::string publishedName(const std::string& installerPath) {
    std::string name;
    // Other characters are dropped, not replaced: "My App (1).deb" becomes "MyApp1.deb". Leading
    // dots go afterwards, and a name with nothing left becomes "installer".
    for (char c : fs::path(installerPath).filename().string())
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-' || c == '_')
            name.push_back(c);
    while (!name.empty() && name.front() == '.') name.erase(name.begin());
    return name.empty() ? std::string("installer") : name;
}

namespace {
// Runs a program with an argument vector (no shell), standard input from /dev/null (the key has
// no password: nothing may wait for one on the terminal). With `out`, what it writes to its
// standard output is collected there. Returns its exit status, or -1.
int run(const std::vector<std::string>& args, std::string* out = nullptr) {
    int fds[2] = {-1, -1};
    if (out && pipe(fds) != 0) return -1;
    std::vector<char*> argv;
    // The array points into the strings of args, which must stay unchanged until the program has
    // been started.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    }
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        // The parent's copy of the write end has to be closed first, or read() would never see the
        // end of the output. Reading to the end before waitpid() keeps a child with much output
        // from blocking on a full pipe.
        close(fds[1]);
        char buffer[4096];
        ssize_t n = 0;
        while (rc == 0 && (n = read(fds[0], buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            out->append(buffer, static_cast<std::size_t>(n));
        }
        close(fds[0]);
    }
    // No child exists when the start failed, so there is nothing to wait for. A child ended by a
    // signal also gives -1, as it has no exit status.
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// What a program wrote to its standard output; nothing when it failed.
std::optional<std::string> capture(const std::vector<std::string>& args) {
    std::string out;
    if (run(args, &out) != 0) return std::nullopt;
    return out;
}

// A Debian package must be trelvan's, and of the build it is published as: its version is
// MAJOR.MINOR.BUILD-REVISION.
void checkPackage(const std::string& file, int build) {
    const auto fields =
        capture({"dpkg-deb", "--showformat=${Package}\n${Version}\n", "--show", file});
    if (!fields) throw StoreError("not a Debian package that dpkg-deb can read: " + file);
    const auto newline = fields->find('\n');
    const std::string package = fields->substr(0, newline);
    std::string version =
        newline == std::string::npos ? std::string() : fields->substr(newline + 1);
    while (!version.empty() && (version.back() == '\n' || version.back() == '\r'))
        version.pop_back();
    if (package != "trelvan") throw StoreError("the package is " + package + ", not trelvan");
    const std::string upstream = version.substr(0, version.find('-'));
    // The dot belongs to the comparison: for build 27, "1.4.27-1" is cut to "1.4.27" and ends in
    // ".27", whereas "1.4.127" does not match.
    const std::string suffix = "." + std::to_string(build);
    if (upstream.size() <= suffix.size() ||
        upstream.compare(upstream.size() - suffix.size(), suffix.size(), suffix) != 0)
        throw StoreError("the package's version " + version + " is not of build " +
                         std::to_string(build));
}
}  // namespace

std::string trustedComment(int build, const std::string& publishedName) {
    return "velmora build " + std::to_string(build) + " file " + publishedName;
}

void publishBuild(Store& store, const std::string& dataDir, const PublishRequest& request) {
    // All checks on the request come before the first change to the download folder, so a refused
    // request leaves it as it was.
    if (request.build <= 0) throw StoreError("the build number must be a positive whole number");
    if (!fs::is_regular_file(request.installer))
        throw StoreError("no installer file at " + request.installer);
    if (!fs::is_regular_file(request.secretKey))
        throw StoreError("no secret key file at " + request.secretKey);
    const std::string name = publishedName(request.installer);
    if (isPackageName(name)) checkPackage(request.installer, request.build);
    const fs::path dir = fs::path(downloadsDir(dataDir)) / std::to_string(request.build);
    fs::create_directories(dir);
    const fs::path target = dir / name;
    const fs::path signature = dir / (name + ".minisig");
    fs::copy_file(request.installer, target, fs::copy_options::overwrite_existing);
    // An earlier signature for the same name is removed so that the check after minisign can only
    // find a new one.
    fs::remove(signature);
    const int status = run({"minisign", "-S", "-s", request.secretKey, "-m", target.string(), "-x",
                            signature.string(), "-t", trustedComment(request.build, name)});
    if (status != 0 || !fs::is_regular_file(signature)) {
        // Removes the copy so that an installer without a signature is not left for download.
        fs::remove(target);
        throw StoreError("minisign could not sign the installer (exit status " +
                         std::to_string(status) + ")");
    }
    // Recorded last, once the installer and its signature both exist.
    Build build;
    build.number = request.build;
    build.installerName = name;
    build.entries = request.entries;
    store.putBuild(build);
}

}  // namespace devserver
