// edhost.h - the pieces of edhost, the substitute host that runs a module on a field file.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/hostsim.h"

// What `edhost run` was asked to do.
struct EdhostOptions {
  std::string field_path;
  int line = 0;
  HostConfig config;
  bool active_given = false;  // --active-data: the sidecar file is not read
  std::string shadows_path;   // --shadows
  std::string transcript_path;  // --transcript
};

// Parses `run FIELD LINE [options]` (argv[0] is "run").  Returns "" or the
// message for the user.
std::string edhost_parse_run(int argc, char** argv, EdhostOptions* options);
void edhost_usage(FILE* out);

// Files (edhost_field.cpp).
bool edhost_read_file(const std::string& path, std::string* text, std::string* error);
// Writes text into a temporary file next to path and renames it into place,
// keeping the file's permissions; path may be a symbolic link to the file.
bool edhost_replace_file(const std::string& path, const std::string& text, std::string* error);
std::string edhost_sidecar_path(const std::string& field_path);
std::string edhost_read_active_name(const std::string& field_path);
bool edhost_write_active_name(const std::string& field_path, const std::string& name,
                              std::string* error);

// The arena in a temporary file, removed however the run ends
// (edhost_module.cpp).
struct EdhostArena {
  std::string path;
  ~EdhostArena();
  // Creates and attaches an arena of size bytes; "" or a message.
  std::string create(uint32_t size, const char* prefix);
};

// The module (edhost_module.cpp).
// The module program that the command on the line names, or "" with a message.
std::string edhost_module_name(const std::string& command_line, std::string* error);
std::string edhost_program_dir();
struct ModuleOutcome {
  bool exited = false;  // ended by itself (not by a signal)
  int status = 0;       // exit status, or 128 + signal
};
// The module program that the command on the line names, when it exists:
// "" with *program set, or a message.
std::string edhost_module_program(const std::string& command_line, std::string* program);
// Where the module's standard files come from; -1: edhost's own.
struct ModuleFiles {
  int in = -1, out = -1, err = -1;
};
// Starts program with the host block's address and the arena file named in
// its environment.  Returns false with a message when it cannot be started.
bool edhost_start_module(const std::string& program, const std::string& arena_path,
                         uint32_t host_block, const ModuleFiles& files, pid_t* pid,
                         std::string* error);
// True when the module has ended (wait: waits for that), with its outcome;
// outcome->status is -1 with a message when the module was lost.
bool edhost_module_ended(pid_t pid, bool wait, ModuleOutcome* outcome, std::string* error);
// Starts program with the host block's address, the arena file named in its
// environment, and waits for it.  Returns false with a message when it cannot
// be started.
bool edhost_run_module(const std::string& program, const std::string& arena_path,
                       uint32_t host_block, ModuleOutcome* outcome, std::string* error);
