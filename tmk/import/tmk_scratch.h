// tmk_scratch.h - the scratch files that tmk writes beside a file it makes
// (an import's ".tmk-import-XXXXXX.TMK" and the temporary file of its
// writer, ".tmk-import-XXXXXX.TMK.XXXXXX"; a new SQLite file's
// ".tmk-export-XXXXXX" and its journal; an SPSS, Stata or SAS file's
// ".tmk-export-XXXXXX" and the temporary file of its writer,
// ".tmk-export-XXXXXX.XXXXXX"), and the lock that tells the scratch
// files of a live tmk from those that a killed one left behind.
//
// Every tmk that makes scratch files in a folder holds a shared lock
// (flock) on the folder while they exist.  One that gets the lock alone,
// so that no other tmk that writes there is alive, first removes the
// scratch files of its own user that lie there: their writers are dead.
// Where the folder cannot be locked nothing is removed.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

struct TmkScratchFolder {
  int fd = -1;      // the folder, locked; -1 when it cannot be
  int removed = 0;  // the scratch files of dead writers removed
  TmkScratchFolder() = default;
  TmkScratchFolder(const TmkScratchFolder&) = delete;
  TmkScratchFolder& operator=(const TmkScratchFolder&) = delete;
  ~TmkScratchFolder();
};

// Locks the folder dir ("" for the working directory) into *folder, first
// removing what dead writers left when it may.
void tmk_scratch_folder_lock(const std::string& dir, TmkScratchFolder* folder);

// Whether a file name is one of tmk's scratch files.
bool tmk_scratch_name(const std::string& name);

// What a note says of the files removed ("" for none).
std::string tmk_scratch_note(const TmkScratchFolder& folder);

// A scratch file that no name finds (the system frees it when tmk ends, by a
// signal too), in TMPDIR or /tmp, open for reading and writing; empty when
// none can be made.  Where the system makes no unnamed files, one named
// PREFIX-XXXXXX (e.g. ".tmk-rows") is made and its name removed at once.
struct TmkFileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
using TmkScratchFile = std::unique_ptr<FILE, TmkFileClose>;
TmkScratchFile tmk_unnamed_scratch(const char* prefix);
