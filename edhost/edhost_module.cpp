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
#include "hostsim/hostsim.h"
#include "toolkit/replace_file.h"
#include "protocol/arena.h"
#include "protocol/protocol.h"
#include "text/text.h"

// Turns the command word of a field line into the path of an executable in edhost's own directory,
// and runs that program as a child process on an arena file. module_run_prepare makes the arena
// and builds the host state in it, module_run_start forks the child, and module_run_wait collects
// its end; they work on one ModuleRun and must be called in that order. edhost_run_module starts
// and waits in one call, on an arena that exists already. Both ways of waiting publish the child's
// pid in edhost_running_module.
ToolResult edhost_module_name(const std::string& command_line, std::string* name) {
  name->clear();
  // The command starts after a COMMAND_MARK when the line holds one,
  // otherwise after the control column.
  size_t mark = command_line.find(COMMAND_MARK);
  // Without a mark the search starts at index 1: " TAB x" gives at = 1 and end = 4, so the word is
  // "TAB" and the name "tab".
  size_t at = mark != std::string::npos ? mark + 1 : 1;
  at = command_line.find_first_not_of(" ,", std::min(at, command_line.size()));
  if (at == std::string::npos)
    return tool_failure(EDHOST_BAD_INPUT, "the command line holds no command");
  size_t end = command_line.find_first_of(" ,", at);
  std::string word = command_line.substr(at, end == std::string::npos ? std::string::npos : end - at);
  // A '/' or '.' is refused here, so the path that edhost_module_program builds from the name has
  // no further directory part.
  for (char ch : word) {
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '-')
      return tool_failure(EDHOST_BAD_INPUT, "the command " + word + " names no module");
  }
  *name = text_to_lower(word);
  return {};
}

std::string edhost_program_dir() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating zero, so the string is built from the length n.
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

namespace {
bool broken_pipe_was_default = false;  // SIGPIPE's action before edhost ignored it
}  // namespace

// An ignored signal stays ignored across execv, so the old action is kept for edhost_start_module
// to restore in the child. Call it once: a second call would find SIG_IGN and record that.
void edhost_ignore_broken_pipes() {
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  broken_pipe_was_default = old.sa_handler == SIG_DFL;
}

// Success means only that the fork worked. A program that cannot be executed shows up later, as
// exit status 127 from edhost_module_ended.
ToolResult edhost_start_module(const std::string& program, const std::string& arena_path,
                               uint32_t host_block, const ModuleFiles& files, pid_t* pid) {
  std::string address = std::to_string(host_block);
  // Empties edhost's buffers before the fork, so that what it has printed comes before anything
  // the module writes to the same output.
  std::fflush(nullptr);
  *pid = ::fork();
  if (*pid < 0)
    return tool_failure(EDHOST_BAD_INPUT,
                        std::string("cannot start the module: ") + std::strerror(errno));
  if (*pid == 0) {
    const int targets[3] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    const int sources[3] = {files.in, files.out, files.err};
    for (int k = 0; k < 3; ++k)
      if (sources[k] >= 0) ::dup2(sources[k], targets[k]);
    if (broken_pipe_was_default) ::signal(SIGPIPE, SIG_DFL);  // the module's as it was edhost's
    ::setenv(ARENA_ENV, arena_path.c_str(), 1);
    if (files.tables != nullptr) ::setenv(TABLES_ENV, files.tables, 1);
    else ::unsetenv(TABLES_ENV);
    char* args[] = {const_cast<char*>(program.c_str()), address.data(), nullptr};
    ::execv(program.c_str(), args);
    // Reached only when execv failed; _exit then ends the child without running edhost's exit
    // handlers a second time.
    std::fprintf(stderr, "edhost: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    ::_exit(127);
  }
  return {};
}

// Returns false only when wait is false and the child still runs.
bool edhost_module_ended(pid_t pid, bool wait, ModuleOutcome* outcome) {
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done == 0) return false;
  if (done < 0) {
    // The status -1 tells a failed waitpid from an ended module; both waiting functions test for
    // it and return the text in lost.
    outcome->lost = std::string("lost the module: ") + std::strerror(errno);
    outcome->exited = false;
    outcome->status = -1;
    return true;
  }
  outcome->exited = WIFEXITED(status);
  // An exit with 3 gives 3, a kill by signal 9 gives 137; exited tells such a 137 from a module
  // that exited with 137 itself.
  outcome->status = outcome->exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

volatile pid_t edhost_running_module = 0;

namespace {

// Waits for the module with an interrupt from the terminal left to it.
ToolResult wait_for_module(pid_t pid, ModuleOutcome* outcome) {
  // Ctrl-C reaches the whole foreground process group; edhost ignores it here to live on and
  // collect the module. This is set after the fork, so the child does not inherit it.
  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  edhost_running_module = pid;
  edhost_module_ended(pid, true, outcome);
  edhost_running_module = 0;
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  if (outcome->status >= 0) return {};
  return tool_failure(EDHOST_BAD_INPUT, outcome->lost);
}

}  // namespace

ToolResult edhost_run_module(const std::string& program, const std::string& arena_path,
                             uint32_t host_block, ModuleOutcome* outcome,
                             const ModuleFiles& files) {
  pid_t pid = 0;
  ToolResult started = edhost_start_module(program, arena_path, host_block, files, &pid);
  if (started.status != 0) return started;
  return wait_for_module(pid, outcome);
}

ToolResult module_run_prepare(ModuleRun* run, const HostConfig& config, const std::string& program,
                              const ModuleFiles& files) {
  run->config = config;
  run->program = program;
  // Without a '/' rfind gives npos, and npos + 1 is 0, so the whole name is kept.
  run->module = program.substr(program.rfind('/') + 1);
  run->files = files;
  ToolResult done = run->arena.create(hostsim_arena_bytes(config), "edhost-arena");
  if (done.status != 0) return done;
  if ((done = hostsim_build(config, &run->state)).status != 0) return done;
  // Measured before the module starts, so that the size does not include its output.
  run->output_before = edhost_output_size(config.output);
  return {};
}

ToolResult module_run_start(ModuleRun* run) {
  return edhost_start_module(run->program, run->arena.path, run->state.host_block, run->files,
                             &run->pid);
}

ToolResult module_run_wait(ModuleRun* run, ModuleOutcome* outcome,
                           const std::function<void()>& pump) {
  if (!pump) return wait_for_module(run->pid, outcome);
  edhost_running_module = run->pid;
  // pump runs at least once, also for a module that has ended already, and it alone paces this
  // loop, as the check does not block.
  do pump();
  while (!edhost_module_ended(run->pid, false, outcome));
  edhost_running_module = 0;
  if (outcome->status >= 0) return {};
  return tool_failure(EDHOST_BAD_INPUT, outcome->lost);
}

EdhostArena::~EdhostArena() {
  arena_detach();
  if (!path.empty()) ::unlink(path.c_str());
  temp_file_forget(path);
}

ToolResult EdhostArena::create(uint32_t size, const char* prefix) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" +
                        prefix + "-XXXXXX";
  int fd = temp_file_make(&pattern);
  if (fd < 0)
    return tool_failure(EDHOST_BAD_INPUT,
                        "cannot make the arena file " + pattern + ": " + std::strerror(errno));
  ::close(fd);
  // Set before the arena is laid out, so that the destructor removes the file even when
  // arena_create_file fails.
  path = pattern;
  if (!arena_create_file(path.c_str(), size))
    return tool_failure(EDHOST_BAD_INPUT,
                        "cannot make the arena file " + path + ": " + std::strerror(errno));
  return {};
}

namespace {

// A command written from the control column on: its first letter stands
// where the line's label goes, and the rest reads as another command.
bool starts_in_control_column(const std::string& command_line) {
  // For "TAB x" edhost_module_name skips the T and looks for a module "ab"; this test lets the
  // message name the real cause.
  return command_line.size() > 1 && command_line[0] != ' ' && command_line[1] != ' ' &&
         command_line[1] != ',' && command_line.find('\xFE') == std::string::npos;
}

}  // namespace

ToolResult edhost_module_program(const std::string& command_line, std::string* module) {
  ToolResult found = edhost_module_name(command_line, module);
  std::string program = edhost_program_dir() + "/" + *module;
  if (found.status == 0 && ::access(program.c_str(), X_OK) != 0)
    found = tool_failure(EDHOST_BAD_INPUT, "no module program " + *module + " in " + edhost_program_dir());
  if (found.status == 0) {
    *module = program;
    return found;
  }
  *module = "";
  if (starts_in_control_column(command_line))
    found.message = "the command starts in the control column; begin the line with a blank";
  return found;
}
