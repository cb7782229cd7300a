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
// Every path is walked one part at a time (openat with O_NOFOLLOW), and
// folders are made with mkdirat and moded with fchmod on their handle, so no
// link, and no racer who swaps a folder for a link, can turn a write, a read or
// a new folder's mode onto something else. The last part is never a link.
// Below the home folder in ~/TMV and below the configuration home in Qxpoin no
// part may be a link; elsewhere a link on the way is followed only when nobody
// but its owner could have planted it (the link and its folder belong to root
// or to us and the folder is writable by its owner alone), so a link that
// another user put into the group-shared system tree is never followed, while
// a system link such as /home -> /usr/home is. A refused part gives ELOOP (a
// link) or ENOTDIR (not a folder). Files that must exist are opened as regular
// files only, without waiting on a FIFO (openRegular).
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

// createNew of `name` (one path part) under the folder handle `dir`.
int createNewUnder(int dir, const std::string& name, int flags);

// A handle (O_DIRECTORY, O_NOFOLLOW) on `folder`, or -1 with errno set
// (ELOOP or ENOTDIR when a link or a file stands there).
int openFolder(const std::filesystem::path& folder);
// openOrCreate of `name` (one path part, no "/") under the folder handle
// `dir`; a new file gets the mode of that folder's kind (shared or private).
int openOrCreateAt(int dir, const std::string& name, int flags);

// A handle on the folder of `file` (walked as above) and the last part of
// `file` in `name` (a trailing "/" does not make the walk follow a link).
int openFolderOf(const std::filesystem::path& file, std::string& name);
// Opens an existing regular file (flags O_RDONLY, O_WRONLY or O_RDWR, plus
// O_APPEND or O_TRUNC): -1 with errno ELOOP for a link, EISDIR for a folder,
// ENXIO for a FIFO, socket or device (never blocking on it), ENOENT when
// missing. Never creates the file.
int openRegular(const std::filesystem::path& file, int flags);
// openRegular of one `name` under the folder handle `dir`.
int openRegularUnder(int dir, const std::string& name, int flags);
// One folder `name` under the folder handle `dir`, made when missing (mode of
// the parent's kind, set on the handle); a handle on it, or -1 with errno set
// (ELOOP for a link, ENOTDIR for anything but a folder).
int makeFolderUnder(int dir, const std::string& name);
// makeFolders, answering a handle on the last level (or -1 with errno set).
int openOrMakeFolders(const std::filesystem::path& folder);

// Whether an open file may take the lines of an append-only log kept in the
// folder `dir`: 0 when it may, EMLINK when the file has more than one name (a
// hard link another user made to a file of ours), EPERM when it belongs to
// another user and not to the folder's group.
int appendOnlyRefusal(int dir, int fd);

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
