// replace_file.h - the safe replace of a file that the host tools share.
//
// The new bytes go into a temporary file beside the target, which is renamed
// into place only when every byte has been written: the target holds either
// its old bytes or all the new ones, and a failure leaves no temporary file.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>

struct ReplaceFile {
  std::string temp_pattern;  // the temporary file, beside the target, its name ending "XXXXXX"
  mode_t mode = 0644;        // the permissions of the new file
  bool sync = false;         // the bytes are on disk before the rename
};

// The step that failed: making the temporary file, or writing, closing and
// renaming it.
enum class ReplaceFailure { none, create, write };

// Replaces the file at path by what write puts into the stream (write says
// whether every write went through).  On failure, *error is the errno of the
// step that failed.
ReplaceFailure replace_file(const std::string& path, const ReplaceFile& how,
                            const std::function<bool(FILE*)>& write, int* error);
