// edhost_module.cpp - finding the module that a command names, and running it on the arena.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "edhost/edhost.h"
#include "hostsim/replace_file.h"
#include "protocol/arena.h"
#include "protocol/protocol.h"
#include "text/text.h"

std::string edhost_module_name(const std::string& command_line, std::string* error) {
  // The command starts after a COMMAND_MARK when the line holds one,
  // otherwise after the control column.
  size_t mark = command_line.find(COMMAND_MARK);
  size_t at = mark != std::string::npos ? mark + 1 : 1;
  at = command_line.find_first_not_of(" ,", std::min(at, command_line.size()));
  if (at == std::string::npos) {
    *error = "the command line holds no command";
    return "";
  }
  size_t end = command_line.find_first_of(" ,", at);
  std::string word = command_line.substr(at, end == std::string::npos ? std::string::npos : end - at);
  for (char ch : word) {
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '-') {
      *error = "the command " + word + " names no module";
      return "";
    }
  }
  return text_to_lower(word);
}

std::string edhost_program_dir() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool edhost_start_module(const std::string& program, const std::string& arena_path,
                         uint32_t host_block, const ModuleFiles& files, pid_t* pid,
                         std::string* error) {
  std::string address = std::to_string(host_block);
  std::fflush(nullptr);
  *pid = ::fork();
  if (*pid < 0) {
    *error = std::string("cannot start the module: ") + std::strerror(errno);
    return false;
  }
  if (*pid == 0) {
    const int targets[3] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    const int sources[3] = {files.in, files.out, files.err};
    for (int k = 0; k < 3; ++k)
      if (sources[k] >= 0) ::dup2(sources[k], targets[k]);
    ::setenv(ARENA_ENV, arena_path.c_str(), 1);
    if (files.tables != nullptr) ::setenv(TABLES_ENV, files.tables, 1);
    else ::unsetenv(TABLES_ENV);
    char* args[] = {const_cast<char*>(program.c_str()), address.data(), nullptr};
    ::execv(program.c_str(), args);
    std::fprintf(stderr, "edhost: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    ::_exit(127);
  }
  return true;
}

bool edhost_module_ended(pid_t pid, bool wait, ModuleOutcome* outcome, std::string* error) {
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done == 0) return false;
  if (done < 0) {
    *error = std::string("lost the module: ") + std::strerror(errno);
    outcome->exited = false;
    outcome->status = -1;
    return true;
  }
  outcome->exited = WIFEXITED(status);
  outcome->status = outcome->exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

volatile pid_t edhost_running_module = 0;

bool edhost_run_module(const std::string& program, const std::string& arena_path,
                       uint32_t host_block, ModuleOutcome* outcome, std::string* error,
                       const ModuleFiles& files) {
  pid_t pid = 0;
  if (!edhost_start_module(program, arena_path, host_block, files, &pid, error))
    return false;
  // While the module runs, an interrupt from the terminal is the module's affair.
  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  edhost_running_module = pid;
  edhost_module_ended(pid, true, outcome, error);
  edhost_running_module = 0;
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  return outcome->status >= 0;
}

EdhostArena::~EdhostArena() {
  arena_detach();
  if (!path.empty()) ::unlink(path.c_str());
  temp_file_forget(path);
}

std::string EdhostArena::create(uint32_t size, const char* prefix) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" +
                        prefix + "-XXXXXX";
  int fd = temp_file_make(&pattern);
  if (fd < 0) return "cannot make the arena file " + pattern + ": " + std::strerror(errno);
  ::close(fd);
  path = pattern;
  if (!arena_create_file(path.c_str(), size))
    return "cannot make the arena file " + path + ": " + std::strerror(errno);
  return "";
}

namespace {

// A command written from the control column on: its first letter stands
// where the line's label goes, and the rest reads as another command.
bool starts_in_control_column(const std::string& command_line) {
  return command_line.size() > 1 && command_line[0] != ' ' && command_line[1] != ' ' &&
         command_line[1] != ',' && command_line.find('\xFE') == std::string::npos;
}

}  // namespace

std::string edhost_module_program(const std::string& command_line, std::string* module) {
  std::string problem;
  *module = edhost_module_name(command_line, &problem);
  std::string program = edhost_program_dir() + "/" + *module;
  if (!module->empty() && ::access(program.c_str(), X_OK) != 0)
    problem = "there is no module program " + program;
  if (problem.empty()) {
    *module = program;
    return "";
  }
  *module = "";
  if (starts_in_control_column(command_line))
    return "the command starts in the control column; begin the line with a blank";
  return problem;
}
