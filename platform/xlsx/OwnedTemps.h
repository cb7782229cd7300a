// Temporaries that name their owner, so that a later run can tell the ones a
// killed program left behind from the ones a living program still writes.
//
// Every temporary the spreadsheet code makes carries the mark
// "tmv<pid>-<host>" of the process that made it:
//   - a file beside a book being saved:   .<book name>.tmv<pid>-<host>.XXXXXX
//     (the zip library's own temporary adds one more ".XXXXXX");
//   - a private folder (0700) in $TMPDIR (else /tmp):
//                                         tmv-<kind>.tmv<pid>-<host>.XXXXXX
// A temporary is stale when its mark names this host and a process that no
// longer lives, and it belongs to the running user. Temporaries of another
// PC (a book folder shared over the network), of another user, or of a
// process that still lives (also one whose id was given again to another
// program) are never touched.
//
// Cost: one directory listing per folder and one kill(pid, 0) per marked
// name. Failures to remove are ignored (the next run tries again).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tmv::xlsx {

// "tmv<pid>-<host>" for the given process of this host (the running one by
// default). The host name is kept to letters, digits and '-'.
std::string ownerMark(pid_t pid = 0);

// The mkstemp pattern of a temporary beside `folder`/`name`, owned by the
// running process. Long names are shortened (never inside a character) so
// that the temporary's name stays within the file system's limit.
std::string ownedTempPattern(const std::filesystem::path& folder, std::string_view name);

// A new private folder (0700) "tmv-<kind>.<mark>.XXXXXX" in the temporary
// folder; empty when it cannot be made.
std::filesystem::path makeOwnedFolder(std::string_view kind);

// The temporary folder ($TMPDIR, else /tmp).
std::filesystem::path tempBase();

// Removes the stale temporaries beside books in `folders` and the stale
// private folders in the temporary folder; answers how many were removed.
int removeStaleTemps(const std::vector<std::filesystem::path>& folders);

} // namespace tmv::xlsx
