// How SQLite opens its own files (the database, its -journal, -wal and -shm,
// the folder it syncs): through the unix VFS's "open" system call, which the
// suite replaces with a walk by handle. The folder is walked one part at a
// time without following a link another user could have planted, the file
// opened with O_NOFOLLOW | O_NONBLOCK, and anything but a regular file (a
// link, a FIFO, a device, a folder where a file is written) refused at once,
// so a FIFO planted at a journal's name makes no program wait on it.
#pragma once

#include <string>

struct sqlite3_vfs;

namespace tmv::db {

// Puts the checked open into `unixVfs` (once; later calls do nothing). False
// when the VFS has no replaceable "open".
bool installCheckedOpen(sqlite3_vfs* unixVfs);

// How a DbError's text begins when the checked open refused a file; the file
// and its fault follow.
inline constexpr const char* kRefusedFileText = "データベースのファイルを開けません。";

// The Japanese sentence that names the last file the checked open refused in
// this thread and says what is wrong with it, then forgets it; "" when none.
std::string takeOpenRefusal();

} // namespace tmv::db
