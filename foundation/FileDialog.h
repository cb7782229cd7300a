// The open and save dialogs with which the import, export and Excel screens
// let the user pick a file (one file, or several files into a list box).
//
// The dialogs answer with status words: "OK" when the user chose, "NG" when
// the dialog was cancelled or failed; on "NG" no other output is written.
// Tests answer the dialogs through setFileDialogHook instead of a window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;
class QListWidget;

namespace tmv::foundation {

struct FileDialogFilter {
    std::string description; // "(*.TXT)", "全て"
    std::string pattern;     // "*.TXT", "*.*"
};

struct FileDialogRequest {
    enum class Kind { Open, Save, OpenMany, Folder };
    Kind kind = Kind::Open;
    std::string title; // "ファイル読込", "ファイル保存", or the folder dialog's own
    std::vector<FileDialogFilter> filters;
    std::string defaultExtension;
    std::string initialFolder;
    std::string fileName;
    bool fileMustExist = false;    // open dialogs
    bool confirmOverwrite = false; // save dialog
};

// The user's documents folder (the desktop's own setting, else $HOME).
std::string documentsFolder();
// Where a dialog opens: `initialFolder` when it names an existing folder,
// else the documents folder (never the program's working folder).
std::string dialogStartFolder(const std::string& initialFolder);

// The filters offered for a pattern: "(" pattern ")" with the pattern itself;
// an empty pattern offers the PRN, TXT, CSV and DAT lists and all files
// (open dialogs) or all files (save dialog).
std::vector<FileDialogFilter> fileDialogFilters(std::string_view pattern, FileDialogRequest::Kind kind);

// The full paths the user chose, or nullopt when the dialog was cancelled.
using FileDialogHook = std::function<std::optional<std::vector<std::string>>(const FileDialogRequest&)>;
// Replace the window for this process (tests); an empty hook restores it.
void setFileDialogHook(FileDialogHook hook);

// One existing file. On "OK": folder (ending in "/") and file name of the
// chosen path, trimmed of blanks.
void SP_OpenFileDialog(QWidget* parent, const std::string& initialFolder, const std::string& fileName,
                       const std::string& pattern, const std::string& defaultExtension, std::string& folder,
                       std::string& name, std::string& status);

// A file name to write; an existing file is only taken after the user agreed
// to overwrite it. On "OK": folder and file name as above.
void SP_SaveFileDialog(QWidget* parent, const std::string& initialFolder, const std::string& fileName,
                       const std::string& pattern, const std::string& defaultExtension, std::string& folder,
                       std::string& name, std::string& status);

// One or more existing files, each appended to the list box as a full path
// (the list is not cleared first). On "OK": folder = the folder of the chosen
// files (ending in "/"), path = the file name of the first chosen file.
void SP_OpenFilesToList(QWidget* parent, QListWidget* list, const std::string& initialFolder,
                        const std::string& fileName, const std::string& pattern,
                        const std::string& defaultExtension, std::string& folder, std::string& path,
                        std::string& status);

// An existing folder, in the same dialog as the files (Japanese throughout,
// its type column "フォルダ"); nullopt when the user cancelled.
std::optional<std::string> SP_ChooseFolder(QWidget* parent, const std::string& title,
                                           const std::string& initialFolder);

} // namespace tmv::foundation
