/*
 * Checks what the file dialogs ask for and how a chosen path comes back as folder, name and an OK
 * or NG status. The first four tests answer through a hook, so no window opens and the recorded
 * request can be inspected. The last two leave the hook unset and drive the real Qt window. That
 * call does not return until the window closes, so a timer started beforehand has to find the
 * window and close it from inside the dialog's event loop. The hook is shared by the whole process
 * and must be cleared after use, or the real window would not appear.
 */
#include "foundation/FileDialog.h"

#include "tests/foundation/FileTestSupport.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFileSystemModel>
#include <QListWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;
using Kind = FileDialogRequest::Kind;

// Answers the dialogs with prepared choices and keeps the requests.
class ScriptedDialogs {
public:
    // The hook captures this object's address, so the object must stay in place and outlive the
    // dialogs it answers. It reads `answer` at the time of the call, which lets a test change the
    // choice between two dialogs.
    ScriptedDialogs() {
        setFileDialogHook([this](const FileDialogRequest& r) -> std::optional<Paths> {
            requests.push_back(r);
            return answer;
        });
    }
    // An empty hook gives later tests the real window back and drops the pointer to this object.
    ~ScriptedDialogs() { setFileDialogHook({}); }
    std::vector<FileDialogRequest> requests;
    // Without a value this means the user cancelled, which is the state a new object starts in.
    std::optional<Paths> answer;
};

// Joins each filter into one "description|pattern" text, so that a whole list can be compared at
// once, order included.
std::vector<std::string> patterns(const FileDialogRequest& r) {
    std::vector<std::string> out;
    for (const auto& f : r.filters)
        out.push_back(f.description + "|" + f.pattern);
    return out;
}

TEST(FileDialog, OpenOffersTheFixedListForAnEmptyPattern) {
    ScriptedDialogs dialogs;
    // The blanks around the path must be gone from the results below. The path is split after its
    // last slash, and the folder keeps that slash.
    dialogs.answer = Paths{"  /home/u/IN/顧客.CSV "};
    std::string folder, name, status;
    SP_OpenFileDialog(nullptr, "/home/u/IN/", "", "", "CSV", folder, name, status);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const FileDialogRequest& r = dialogs.requests[0];
    EXPECT_EQ(r.kind, Kind::Open);
    EXPECT_EQ(r.title, "ファイル読込");
    EXPECT_EQ(patterns(r), (std::vector<std::string>{"(*.PRN)|*.PRN", "(*.TXT)|*.TXT", "(*.CSV)|*.CSV",
                                                     "(*.DAT)|*.DAT", "全て|*.*"}));
    EXPECT_TRUE(r.fileMustExist);
    EXPECT_EQ(r.initialFolder, "/home/u/IN/");
    EXPECT_EQ(r.defaultExtension, "CSV");
    EXPECT_EQ(status, "OK");
    EXPECT_EQ(folder, "/home/u/IN/");
    EXPECT_EQ(name, "顧客.CSV");
}

TEST(FileDialog, CancelGivesNGAndChangesNothing) {
    ScriptedDialogs dialogs;
    // No answer is set, so the dialogs below count as cancelled. The results start with marker
    // texts; finding "FN" and "FP" afterwards shows that neither output was touched.
    std::string folder = "F", name = "N", status;
    SP_OpenFileDialog(nullptr, "", "", "*.TXT", "TXT", folder, name, status);
    EXPECT_EQ(status, "NG");
    EXPECT_EQ(folder + name, "FN");
    SP_SaveFileDialog(nullptr, "", "", "*.CSV", "", folder, name, status);
    EXPECT_EQ(status, "NG");
    EXPECT_EQ(folder + name, "FN");
    QListWidget list;
    std::string path = "P";
    SP_OpenFilesToList(nullptr, &list, "", "", "*.xls", "xls", folder, path, status);
    EXPECT_EQ(status, "NG");
    EXPECT_EQ(folder + path, "FP");
    EXPECT_EQ(list.count(), 0);
}

TEST(FileDialog, SaveAsksBeforeOverwriting) {
    ScriptedDialogs dialogs;
    dialogs.answer = Paths{"/out/LIST.CSV"};
    std::string folder, name, status;
    SP_SaveFileDialog(nullptr, "/out/", "LIST.CSV", "*.CSV", "", folder, name, status);
    const FileDialogRequest& r = dialogs.requests.at(0);
    EXPECT_EQ(r.kind, Kind::Save);
    EXPECT_EQ(r.title, "ファイル保存");
    EXPECT_EQ(patterns(r), (std::vector<std::string>{"(*.CSV)|*.CSV"}));
    // Saving may name a file that does not exist yet, so existence is not required, but replacing
    // one has to be confirmed.
    EXPECT_TRUE(r.confirmOverwrite);
    EXPECT_FALSE(r.fileMustExist);
    EXPECT_EQ(r.fileName, "LIST.CSV");
    EXPECT_EQ(status + folder + name, "OK/out/LIST.CSV");
}

TEST(FileDialog, ChosenFilesAreAppendedToTheList) {
    ScriptedDialogs dialogs;
    QListWidget list;
    // An entry from before shows that the chosen files are added after it and do not replace the
    // list.
    list.addItem("/earlier/X.xls");
    std::string folder, path, status;
    dialogs.answer = Paths{"/in/A.xls", "/in/B.xls"};
    SP_OpenFilesToList(nullptr, &list, "/in/", "", "*.xls", "xls", folder, path, status);
    EXPECT_EQ(dialogs.requests.at(0).kind, Kind::OpenMany);
    EXPECT_EQ(status, "OK");
    EXPECT_EQ(folder, "/in/");
    // Several files were chosen, but the folder and name outputs carry just the first one; the
    // full paths of both are in the list.
    EXPECT_EQ(path, "A.xls");
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.item(1)->text(), QString("/in/A.xls"));
    EXPECT_EQ(list.item(2)->text(), QString("/in/B.xls"));

    // For a file directly under the root the folder must stay "/" and not become empty.
    dialogs.answer = Paths{"/C.xls"};
    SP_OpenFilesToList(nullptr, &list, "/", "", "*.xls", "xls", folder, path, status);
    EXPECT_EQ(folder, "/");
    EXPECT_EQ(path, "C.xls");
    EXPECT_EQ(list.item(3)->text(), QString("/C.xls"));
}

TEST(FileDialog, TheRealWindowReturnsTheChosenFile) {
    test::TempHome home;
    const fs::path in = home / "IN";
    test::writeFile(in / "body.TXT", "x");
    test::writeFile(in / "other.CSV", "x");
    std::string folder, name, status;
    bool seen = false;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The timer can fire before the window is up, and again while it is closing; `seen` makes
        // sure the choice is made once.
        if (!dialog || seen)
            return;
        seen = true;
        EXPECT_EQ(dialog->windowTitle(), QString("ファイル読込"));
        EXPECT_EQ(dialog->nameFilters(), QStringList{"(*.TXT)"});
        dialog->selectFile(QString::fromStdString((in / "body.TXT").string()));
        // QFileDialog declares accept() as protected, while it is public in QDialog. The call is
        // virtual, so the file dialog's own handling still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    poll.start();
    SP_OpenFileDialog(nullptr, in.string() + "/", "", "*.TXT", "TXT", folder, name, status);
    // Without this check the test could not tell a real window from a call that returned without
    // showing one.
    EXPECT_TRUE(seen);
    EXPECT_EQ(status, "OK");
    EXPECT_EQ(folder, in.string() + "/");
    EXPECT_EQ(name, "body.TXT");
}

// With no folder remembered (or one that is gone) the save dialog opens in
// the documents folder, not in the program's working folder, and its type
// column speaks Japanese.
TEST(FileDialog, TheSaveWindowStartsInTheDocumentsFolderInJapanese) {
    test::TempHome home;
    fs::create_directories(home / "Documents" / "店の資料");
    test::writeFile(home / "Documents" / "list.csv", "x");
    // Stops here if the documents folder is not the one in the temporary home, since the checks
    // below rely on the two entries just made there.
    ASSERT_EQ(documentsFolder(), (home / "Documents").string());
    // Both cases must lead to the documents folder: no folder given, and a folder that does not
    // exist.
    for (const std::string& initial : {std::string(), (home / "gone").string() + "/"}) {
        std::string folder, name, status;
        // These live outside the timer's function because the window they describe is closed by
        // the time they are compared.
        QString shownFolder, folderType, fileType;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            shownFolder = dialog->directory().absolutePath();
            auto* model = dialog->findChild<QFileSystemModel*>();
            if (!model)
                return;
            const QModelIndex sub = model->index(QString::fromStdString((home / "Documents" / "店の資料").string()));
            const QModelIndex csv = model->index(QString::fromStdString((home / "Documents" / "list.csv").string()));
            // Column 2 of QFileSystemModel is the file type. The model reads folders in the
            // background, so the text can still be empty on the first ticks.
            folderType = model->data(sub.siblingAtColumn(2)).toString();
            fileType = model->data(csv.siblingAtColumn(2)).toString();
            if (folderType.isEmpty() || fileType.isEmpty())
                return; // the model is still reading the folder
            // Closing the window as cancelled ends the blocked call below, which is why NG is the
            // expected status. It happens once both type texts have been read.
            static_cast<QDialog*>(dialog)->reject();
        });
        poll.start();
        SP_SaveFileDialog(nullptr, initial, "", "*.CSV", "", folder, name, status);
        EXPECT_EQ(status, "NG");
        EXPECT_EQ(shownFolder.toStdString(), (home / "Documents").string()) << initial;
        EXPECT_EQ(folderType, QString("フォルダ"));
        EXPECT_EQ(fileType, QString("CSV ファイル"));
    }
}

} // namespace
} // namespace tmv::foundation
