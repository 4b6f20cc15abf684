// tmk_scratch.cpp - scratch files beside the files tmk makes, and the
// folder lock that tells live ones from dead ones (see tmk_scratch.h).
#include "tmk/import/tmk_scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view IMPORT_PREFIX = ".tmk-import-";
constexpr std::string_view EXPORT_PREFIX = ".tmk-export-";
constexpr size_t RANDOM = 6;  // the characters that mkstemp puts for "XXXXXX"

// Whether text begins with the six letters and digits of mkstemp (taken off).
bool take_random(std::string_view* text) {
  if (text->size() < RANDOM || !std::all_of(text->begin(), text->begin() + RANDOM, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c));
      }))
    return false;
  text->remove_prefix(RANDOM);
  return true;
}

bool take(std::string_view* text, std::string_view start) {
  if (text->substr(0, start.size()) != start) return false;
  text->remove_prefix(start.size());
  return true;
}

// Removes the regular files of this user with scratch names from the folder.
int remove_dead(int folder) {
  const int listing = ::dup(folder);
  DIR* d = listing < 0 ? nullptr : ::fdopendir(listing);
  if (!d) {
    if (listing >= 0) ::close(listing);
    return 0;
  }
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    struct stat st {};
    if (!tmk_scratch_name(e->d_name) ||
        ::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    if (::unlinkat(folder, e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

}  // namespace

bool tmk_scratch_name(const std::string& name) {
  std::string_view text = name;
  if (take(&text, IMPORT_PREFIX))
    return take_random(&text) && take(&text, ".TMK") &&
           (text.empty() || (take(&text, ".") && take_random(&text) && text.empty()));
  if (take(&text, EXPORT_PREFIX))  // a database file with its journal, or a file and its writer's
    return take_random(&text) && (text.empty() || text == "-journal" ||
                                  (take(&text, ".") && take_random(&text) && text.empty()));
  return false;
}

TmkScratchFolder::~TmkScratchFolder() {
  if (fd >= 0) ::close(fd);  // the lock goes with it
}

void tmk_scratch_folder_lock(const std::string& dir, TmkScratchFolder* folder) {
  folder->fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder->fd < 0) return;
  if (::flock(folder->fd, LOCK_EX | LOCK_NB) == 0) folder->removed = remove_dead(folder->fd);
  // shared from here on (a writer that cleans holds it alone for a moment)
  if (::flock(folder->fd, LOCK_SH) != 0) {
    ::close(folder->fd);
    folder->fd = -1;
  }
}

std::string tmk_scratch_note(const TmkScratchFolder& folder) {
  if (folder.removed == 0) return "";
  return "removed " + std::to_string(folder.removed) + " scratch file" +
         (folder.removed == 1 ? "" : "s") + " (.tmk-import-..., .tmk-export-...) that tmk " +
         "commands ended by a kill left in the folder";
}

TmkScratchFile tmk_unnamed_scratch(const char* prefix) {
  const char* dir = std::getenv("TMPDIR");
  const std::string folder = dir && *dir ? dir : "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = folder + "/" + prefix + "-XXXXXX";
    fd = ::mkstemp(name.data());
    if (fd >= 0) ::unlink(name.c_str());
  }
  FILE* f = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
  if (!f && fd >= 0) ::close(fd);
  return TmkScratchFile(f);
}
