// The launcher's folder choice: "参照..." opens the suite's own folder dialog
// (Japanese throughout, folders typed "フォルダ") and the chosen folder goes
// into the field.
#include "launcher/LauncherForms.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace tmv::test {
namespace {

// No installation is needed, only the form with an installer for this HOME. The typed folder is
// where the dialog should open, and its one subfolder is the choice.
TEST(FolderChoice, TheLaunchersFolderDialogSpeaksJapaneseAndTakesTheChoice) {
    InstalledHome pc(false);
    const fs::path folder = pc.home() / "店のデータ";
    fs::create_directories(folder / "古い控え");
    launcher::FRM_LN1START form(pc.installer());
    form.folderField()->setText(QString::fromStdString(folder.string()));
    form.show();
    QString title, folderType;
    bool englishSeen = false;
    // The dialog runs its own event loop inside the key event below, so the test can reach it only
    // from a timer started beforehand.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        auto* model = dialog->findChild<QFileSystemModel*>();
        if (!model)
            return;
        const QModelIndex sub = model->index(QString::fromStdString((folder / "古い控え").string()));
        // Column 2 of QFileSystemModel is the type, after name and size. It stays empty until the
        // model has read the entry, and the next tick tries again.
        folderType = model->data(sub.siblingAtColumn(2)).toString();
        if (folderType.isEmpty())
            return; // the model is still reading the folder
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->headerData(column, Qt::Horizontal).toString().contains("Folder"))
                englishSeen = true;
        englishSeen = englishSeen || folderType.contains("Folder");
        dialog->selectFile(QString::fromStdString((folder / "古い控え").string()));
        // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so
        // QFileDialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    poll.start();
    // Keys only: the focus on "参照..." and Enter.
    auto* browse = form.findChild<QPushButton*>("cmdRef");
    ASSERT_NE(browse, nullptr);
    browse->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Returns only after the modal dialog has closed, so the values gathered by the timer are
    // complete afterwards.
    QApplication::sendEvent(browse, &enter);
    poll.stop();
    EXPECT_EQ(title, QString("データを格納するフォルダ"));
    EXPECT_EQ(folderType, QString("フォルダ"));
    EXPECT_FALSE(englishSeen);
    EXPECT_EQ(form.folderField()->text().toStdString(), (folder / "古い控え").string());
}

} // namespace
} // namespace tmv::test
