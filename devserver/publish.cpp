#include "devserver/publish.h"

#include <filesystem>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace devserver {

namespace fs = std::filesystem;

std::string downloadsDir(const std::string &dataDir)
{
  return (fs::path(dataDir) / "web" / "downloads").string();
}

std::string publishedName(const std::string &installerPath)
{
  std::string name;
  for (char c : fs::path(installerPath).filename().string())
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_')
      name.push_back(c);
  while (!name.empty() && name.front() == '.')
    name.erase(name.begin());
  return name.empty() ? std::string("installer") : name;
}

namespace {
// Runs a program with an argument vector (no shell); returns its exit status or -1.
int run(const std::vector<std::string> &args)
{
  std::vector<char *> argv;
  for (const std::string &arg : args)
    argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The key has no password: nothing may wait for one on the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}
} // namespace

std::string trustedComment(int build, const std::string &publishedName)
{
  return "velmora build " + std::to_string(build) + " file " + publishedName;
}

void publishBuild(Store &store, const std::string &dataDir, const PublishRequest &request)
{
  if (request.build <= 0)
    throw StoreError("the build number must be a positive whole number");
  if (!fs::is_regular_file(request.installer))
    throw StoreError("no installer file at " + request.installer);
  if (!fs::is_regular_file(request.secretKey))
    throw StoreError("no secret key file at " + request.secretKey);
  const std::string name = publishedName(request.installer);
  const fs::path dir = fs::path(downloadsDir(dataDir)) / std::to_string(request.build);
  fs::create_directories(dir);
  const fs::path target = dir / name;
  const fs::path signature = dir / (name + ".minisig");
  fs::copy_file(request.installer, target, fs::copy_options::overwrite_existing);
  fs::remove(signature);
  const int status = run({"minisign", "-S", "-s", request.secretKey, "-m", target.string(), "-x", signature.string(),
                          "-t", trustedComment(request.build, name)});
  if (status != 0 || !fs::is_regular_file(signature)) {
    fs::remove(target);
    throw StoreError("minisign could not sign the installer (exit status " + std::to_string(status) + ")");
  }
  Build build;
  build.number = request.build;
  build.installerName = name;
  build.entries = request.entries;
  store.putBuild(build);
}

} // namespace devserver
