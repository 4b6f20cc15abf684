// replace_file.h - the safe replace of a file that the host tools share, and
// the temporary files that a signal must not leave behind.
//
// The new bytes go into a temporary file beside the target, which is renamed
// into place only when every byte has been written: the target holds either
// its old bytes or all the new ones, and a failure leaves no temporary file.
// A target that exists keeps its permissions and, where the process may give
// it, its owner and group.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>

#include "toolkit/tool.h"

struct ReplaceFile {
  std::string temp_pattern;  // the temporary file, beside the target, its name ending "XXXXXX"
  mode_t mode = 0644;        // the permissions of a new file (an existing target keeps its own)
  bool sync = false;         // the bytes are on disk before the rename
  // A failure: its status, and what it says before ": " and the system's
  // reason, when the temporary file cannot be made and when the file is not
  // written (its bytes, closing or renaming it).
  int status = TOOL_FAILED;
  std::string cannot_create, cannot_write;
};

// Replaces the file at path by what write puts into the stream (write says
// whether every write went through), or a failure that says which step
// failed and why.
ToolResult replace_file(const std::string& path, const ReplaceFile& how,
                        const std::function<bool(FILE*)>& write);
// A step on a file that failed with the system's error: status, and the
// message what and the error's text ("cannot save F: No space left on device").
ToolResult file_failure(int status, const std::string& what, int error);

// Gives the file at fd the permissions, owner and group of the file at
// target when that exists (the owner only where the process may), else the
// permissions mode.  false with errno when the permissions cannot be set.
bool take_file_identity(int fd, const std::string& target, mode_t mode);

// ---- Temporary files and signals -------------------------------------------
// A temporary file is noted while it exists, so that an interrupt (SIGINT,
// SIGTERM, SIGHUP) removes it before the program ends by the signal.  At most
// TEMP_FILE_SLOTS are noted at a time; paths beyond PATH_MAX are not.
inline constexpr int TEMP_FILE_SLOTS = 16;
void temp_file_note(const std::string& path);
// mkstemps on pattern (its last suffix_length characters kept) with the new
// file noted before an interrupt can come between: the descriptor, or -1
// with errno.
int temp_file_make(std::string* pattern, int suffix_length = 0);
void temp_file_forget(const std::string& path);
// Installs the handlers; also, when given, calls on_signal (which must be
// async-signal-safe) before the files are removed.
void temp_files_removed_on_signals(void (*on_signal)() = nullptr);
// Removes every noted file (async-signal-safe): for a handler of the program's own.
void temp_files_remove();
