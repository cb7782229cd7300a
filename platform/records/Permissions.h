// Who may read what the suite creates.
//
// The system folder tree is shared by the users of the shop: its folders
// carry the set-group-ID bit, so that everything made in them belongs to the
// folder's group. A folder made inside such a folder is 02770 and a file
// 0660. Anywhere else (the local folder, the user's own folders) what the
// suite makes is private: folders 0700, files 0600. Others never get any
// access, whatever the process's umask, and nothing read from outside (an
// archive's stored mode, say) widens these.
//
// Only new files and folders are given these modes; an existing folder keeps
// its mode (makeSharedFolder and makePrivateFolder excepted).
//
// No writer follows a symbolic link in the last part of a path: files are
// opened with O_NOFOLLOW, an atomic replacement refuses a link in the file's
// place, and openFolder gives a handle on a folder that is not a link, under
// which files are then opened by name (openOrCreateAt).
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace tmv::records {

// True when the folder carries the set-group-ID bit (a shared folder).
bool isSharedFolder(const std::filesystem::path& folder);
// 0660 in a shared folder, else 0600.
mode_t newFileMode(const std::filesystem::path& folder);
// 02770 in a shared folder, else 0700.
mode_t newFolderMode(const std::filesystem::path& parent);

// Opens `file` with `flags` (O_WRONLY or O_RDWR, plus O_TRUNC and the like);
// when it does not exist it is created with newFileMode of its folder. -1 with
// errno set on failure. O_CLOEXEC and O_NOFOLLOW are always added: a symbolic
// link where the file should be is never followed (ELOOP), so a link that
// another user of a shared folder plants cannot redirect the write.
int openOrCreate(const std::filesystem::path& file, int flags);
// Creates a new file that must not exist (O_EXCL) with newFileMode of its
// folder; -1 with errno set on failure (EEXIST when it exists).
int createNew(const std::filesystem::path& file, int flags);

// A handle (O_DIRECTORY, O_NOFOLLOW) on `folder`, or -1 with errno set
// (ELOOP or ENOTDIR when a link or a file stands there).
int openFolder(const std::filesystem::path& folder);
// openOrCreate of `name` (one path part, no "/") under the folder handle
// `dir`; a new file gets the mode of that folder's kind (shared or private).
int openOrCreateAt(int dir, const std::string& name, int flags);

// One folder level (its parent must exist) with newFolderMode of the parent;
// an existing folder is left as it is. Throws std::filesystem::filesystem_error
// with the reason.
void makeFolder(const std::filesystem::path& folder);
// Every missing level, each with the mode of its parent's kind.
void makeFolders(const std::filesystem::path& folder);
// The root of a shared tree: created 02770, or an existing folder of ours set
// to 02770 (a folder of another owner is left as it is).
void makeSharedFolder(const std::filesystem::path& folder);
// A private folder: created 0700, or an existing folder of ours set to 0700.
void makePrivateFolder(const std::filesystem::path& folder);

} // namespace tmv::records
