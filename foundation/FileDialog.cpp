/*
 * Turns a screen's wish for a file or folder into a FileDialogRequest, has it answered, and splits
 * the chosen path for the caller. Every public dialog passes through ask, which hands the request
 * to the hook when one is set and otherwise runs a modal Qt dialog built from the same fields. The
 * hook slot is the state shared across calls; the rest lives for one call. A cancelled dialog
 * travels back as nullopt and becomes "NG" or nullopt before any output is touched.
 */
#include "foundation/FileDialog.h"

#include "foundation/FileUtil.h"
#include "foundation/TextUtil.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStandardPaths>
#include <QListWidget>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace tmv::foundation {
namespace {

FileDialogHook& hookSlot() {
    static FileDialogHook hook;
    return hook;
}

QString dialogText(const std::string& s) {
    return QString::fromStdString(s);
}

// The Qt form of one filter: "description (patterns)". "*.*" means every
// file, also those without an extension.
QString qtFilter(const FileDialogFilter& f) {
    // The special case is needed because Qt matches "*.*" literally, so a file named "README"
    // would be missing from the list.
    const std::string pattern = f.pattern == "*.*" ? std::string("*") : f.pattern;
    // Compared with the pattern as given, before "*.*" is replaced. "(*.TXT)" stays "(*.TXT)"
    // instead of showing the pattern twice, while "全て" with "*.*" becomes "全て (*)". Qt reads the
    // patterns from the brackets, so they must be there in both cases.
    if (f.description == "(" + f.pattern + ")")
        return dialogText("(" + pattern + ")");
    return dialogText(f.description + " (" + pattern + ")");
}

// The type column of the dialog in Japanese: "フォルダ", "<拡張子> ファイル".
class JapaneseTypes : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        // Asked before the suffix, or a folder named "2.OLD" would be shown as an "OLD" file.
        if (info.isDir())
            return QStringLiteral("フォルダ");
        // The suffix is what follows the last point: "a.tar.gz" shows as "GZ ファイル".
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("ファイル") : suffix.toUpper() + QStringLiteral(" ファイル");
    }
};

std::optional<std::vector<std::string>> runQtDialog(QWidget* parent, const FileDialogRequest& request) {
    JapaneseTypes types; // outlives the dialog
    QFileDialog dialog(parent, dialogText(request.title),
                       dialogText(dialogStartFolder(request.initialFolder)));
    // The dialog does not take ownership of the provider, so types must be declared before it and
    // thus be destroyed after it.
    dialog.setIconProvider(&types);
    QStringList filters;
    for (const auto& f : request.filters)
        filters << qtFilter(f);
    dialog.setNameFilters(filters);
    // Qt appends this suffix when the user types a name without one.
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(dialogText(request.defaultExtension));
    switch (request.kind) {
    case FileDialogRequest::Kind::Open:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case FileDialogRequest::Kind::OpenMany:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        break;
    case FileDialogRequest::Kind::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The Qt option is worded the other way round, hence the negation: confirmOverwrite true
        // leaves Qt's question switched on.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
        break;
    case FileDialogRequest::Kind::Folder:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        break;
    }
    if (!request.fileName.empty())
        dialog.selectFile(dialogText(request.fileName));
    // exec runs its own event loop, so timers and other events of the program are still served
    // while this call waits.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    std::vector<std::string> chosen;
    for (const QString& file : dialog.selectedFiles())
        chosen.push_back(file.toStdString());
    // An accepted dialog without a file counts as cancelled, so a list returned from here holds at
    // least one path.
    if (chosen.empty())
        return std::nullopt;
    return chosen;
}

// The hook is looked up at each call, so setting or clearing it takes effect with the next dialog.
// It sees the request as built: the parent is left out, and initialFolder has not yet been through
// dialogStartFolder, which is applied on the Qt path.
std::optional<std::vector<std::string>> ask(QWidget* parent, const FileDialogRequest& request) {
    if (hookSlot())
        return hookSlot()(request);
    return runQtDialog(parent, request);
}

FileDialogRequest makeRequest(FileDialogRequest::Kind kind, const std::string& initialFolder,
                              const std::string& fileName, const std::string& pattern,
                              const std::string& defaultExtension) {
    FileDialogRequest r;
    r.kind = kind;
    r.title = kind == FileDialogRequest::Kind::Save ? "ファイル保存" : "ファイル読込";
    r.filters = fileDialogFilters(pattern, kind);
    r.defaultExtension = defaultExtension;
    r.initialFolder = initialFolder;
    r.fileName = fileName;
    // runQtDialog does not read this flag; there the ExistingFile modes carry the same rule. It
    // tells a hook what the window would enforce.
    r.fileMustExist = kind != FileDialogRequest::Kind::Save;
    r.confirmOverwrite = kind == FileDialogRequest::Kind::Save;
    return r;
}

void singleFile(FileDialogRequest::Kind kind, QWidget* parent, const std::string& initialFolder,
                const std::string& fileName, const std::string& pattern, const std::string& defaultExtension,
                std::string& folder, std::string& name, std::string& status) {
    const auto chosen = ask(parent, makeRequest(kind, initialFolder, fileName, pattern, defaultExtension));
    // Returning here leaves folder and name as the caller passed them, so a cancelled dialog keeps
    // an earlier choice.
    if (!chosen || chosen->empty()) {
        status = "NG";
        return;
    }
    SP_SplitPath(SP_TrimBlanks(chosen->front()), folder, name);
    status = "OK";
    // Handles pending events, such as the repaint of the window the dialog covered, before the
    // caller goes on. Handlers may run here, so the outputs and the status are set first.
    QCoreApplication::processEvents();
}

} // namespace

std::string documentsFolder() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty())
        return docs.toStdString();
    // getenv gives null when HOME is not set, and a string must not be built from null; the answer
    // is then empty.
    const char* home = std::getenv("HOME");
    return home ? std::string(home) : std::string();
}

std::string dialogStartFolder(const std::string& initialFolder) {
    std::error_code ec;
    const std::string trimmed = SP_TrimBlanks(initialFolder);
    // With the error code, a folder that cannot be examined counts as missing instead of throwing,
    // and the dialog opens in the documents folder.
    if (!trimmed.empty() && std::filesystem::is_directory(trimmed, ec))
        return trimmed;
    return documentsFolder();
}

std::vector<FileDialogFilter> fileDialogFilters(std::string_view pattern, FileDialogRequest::Kind kind) {
    // A given pattern is offered alone, whatever the kind: "*.XLS" gives the description
    // "(*.XLS)", the form qtFilter recognises and does not repeat.
    if (!pattern.empty()) {
        const std::string p(pattern);
        return {{"(" + p + ")", p}};
    }
    if (kind == FileDialogRequest::Kind::Save)
        return {{"全て", "*.*"}};
    return {{"(*.PRN)", "*.PRN"},
            {"(*.TXT)", "*.TXT"},
            {"(*.CSV)", "*.CSV"},
            {"(*.DAT)", "*.DAT"},
            {"全て", "*.*"}};
}

void setFileDialogHook(FileDialogHook hook) {
    hookSlot() = std::move(hook);
}

void SP_OpenFileDialog(QWidget* parent, const std::string& initialFolder, const std::string& fileName,
                       const std::string& pattern, const std::string& defaultExtension, std::string& folder,
                       std::string& name, std::string& status) {
    singleFile(FileDialogRequest::Kind::Open, parent, initialFolder, fileName, pattern, defaultExtension,
               folder, name, status);
}

void SP_SaveFileDialog(QWidget* parent, const std::string& initialFolder, const std::string& fileName,
                       const std::string& pattern, const std::string& defaultExtension, std::string& folder,
                       std::string& name, std::string& status) {
    singleFile(FileDialogRequest::Kind::Save, parent, initialFolder, fileName, pattern, defaultExtension,
               folder, name, status);
}

void SP_OpenFilesToList(QWidget* parent, QListWidget* list, const std::string& initialFolder,
                        const std::string& fileName, const std::string& pattern,
                        const std::string& defaultExtension, std::string& folder, std::string& path,
                        std::string& status) {
    const auto chosen = ask(parent, makeRequest(FileDialogRequest::Kind::OpenMany, initialFolder, fileName,
                                                pattern, defaultExtension));
    // Tested before the list box is touched, so cancelling adds nothing to it.
    if (!chosen || chosen->empty()) {
        status = "NG";
        return;
    }
    bool first = true;
    for (const std::string& file : *chosen) {
        const std::string full = SP_TrimBlanks(file);
        if (full.empty())
            continue;
        if (list)
            list->addItem(dialogText(full));
        // The first path that is kept, not the first one chosen: blank entries were passed over
        // above. Choosing "/d/A.TXT" and "/d/B.TXT" adds both to the list and answers folder "/d/"
        // and path "A.TXT".
        if (first) {
            SP_SplitPath(full, folder, path);
            first = false;
        }
    }
    status = "OK";
    QCoreApplication::processEvents();
}

std::optional<std::string> SP_ChooseFolder(QWidget* parent, const std::string& title,
                                           const std::string& initialFolder) {
    // Filled here and not by makeRequest, because the title is the caller's and a folder choice
    // has no filters.
    FileDialogRequest r;
    r.kind = FileDialogRequest::Kind::Folder;
    r.title = title;
    r.initialFolder = initialFolder;
    r.fileMustExist = true;
    const auto chosen = ask(parent, r);
    if (!chosen || chosen->front().empty())
        return std::nullopt;
    // Handed on as the dialog gave it: neither trimmed nor given a closing "/", unlike the folder
    // output of the file dialogs.
    return chosen->front();
}

} // namespace tmv::foundation
