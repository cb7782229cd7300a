// The frame of the list-and-edit maintenance programs (users, label sheets,
// classifications): a list screen of the lines of one file with F11 (add,
// where the program adds), F12, Enter and a double click (edit the chosen
// line; the first line is chosen when the list is filled, arrows move) and
// Esc (leave); an edit screen of one line with F12 (save) and Esc (back
// without saving); and the moves between the two. Each program keeps its own
// fields, checks and save; this frame only builds the common parts of the
// screens and runs the screen changes the same way in all of them.
//
// The programs open no database; they need the started-from-menu marker and
// end through the return table.
#pragma once

#include "settings/MaintWidgets.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace tmv::settings::maint {

// Where the parts of a list screen stand (twips). The list runs from 300
// twips inside the left edge to 300 twips inside the right one.
struct ListScreenLayout {
    const char* name; // "FRM_TMVSnnnn"; the caption is "(TMVSnnnn) "
    int width;
    int height;
    QString title;
    int titleWidth = 0; // of the title label; 0: as the title band chooses
    QString header = {}; // the column captions over the list; empty: none
    int listPoints;     // size of the list's fixed-pitch font
    int listTop;
    int listHeight;
    int runTop; // the blue key strip
    int escTop;
    bool addKey; // F11 "追  加" on the strip
};

// The 9600 by 7800 list screen of numbered lines under column captions, with
// the add key.
ListScreenLayout captionedListLayout(const char* name, const QString& title, const QString& header,
                                     int titleWidth = 0);

// The list screen: title band, notices at the right end of the band, the
// list `List1` (one line chosen at a time), the key strip with F11 (when the
// layout asks for it) and F12, Esc below the strip; Tab runs list, F11, F12,
// Esc.
class ListScreen : public TitledForm {
public:
    QListWidget* List1;
    QPushButton* cmdF11 = nullptr; // null when the program adds no lines
    QPushButton* cmdF12;
    QPushButton* cmdEsc;

protected:
    ListScreen(const ListScreenLayout& layout, QWidget* parent);
};

// The edit screen's frame: the screen places its own fields and ends with
// placeKeys.
class EditScreen : public TitledForm {
public:
    QPushButton* cmdF12 = nullptr;
    QPushButton* cmdEsc = nullptr;

protected:
    using TitledForm::TitledForm;
    // The key strip at `runTop` with F12 "更　新" at its right end, Esc
    // "更新せず前画面へ" below it at `escTop`, the Tab order `order` then
    // F12 and Esc, and the F12 key.
    void placeKeys(int runTop, int escTop, const std::vector<QWidget*>& order);
};

// The run of one program over its two screens. A program creates its
// screens, hands them to manage() and answers the four hooks; the frame
// wires the keys and moves between the screens.
class ListEditProgram : public QObject {
    Q_OBJECT
public:
    ~ListEditProgram() override; // deletes both screens

    // Shows the list screen, fills it and puts the focus on the list.
    void start();
    // Esc on the list: back to the program that started this one. Replaced
    // by tests (the program run makes it end the process through the
    // return table).
    std::function<void()> onLeave;
    // Ends the process through the return table under `code`, both screens
    // hidden first. Never returns.
    [[noreturn]] void exitToCaller(std::string_view code);

protected:
    explicit ListEditProgram(QObject* parent);
    // Takes the two screens (deleted with this object), prepares them as
    // main windows and wires their keys to the hooks.
    void manage(ListScreen* list, EditScreen* edit);

    virtual void fillList() = 0;   // reads the file, fills the list
    virtual void openAdd() {}      // F11
    virtual void openLine() = 0;   // F12 and a double click on the list
    virtual void saveEdit() = 0;   // F12 of the edit screen

    // From the list to the edit screen, the focus on its first entry field.
    void showEdit();
    // Esc on the edit screen: back to the list as it was, nothing read.
    void cancelEdit();
    // After a save: the list read again and shown.
    void backToList();
    // The list emptied and filled with `count` lines, `lineAt(row)` each.
    void fillLines(std::size_t count, const std::function<std::string(std::size_t)>& lineAt);
    // The row of the chosen line; -1 after `message` when none is chosen.
    int chosenRow(std::string_view message) const;

private:
    void showList();

    QPointer<ListScreen> list_;
    QPointer<EditScreen> edit_;
};

// Start-up of a program that opens no database (the marker is required);
// answers the DATA folder of the system folder.
std::string startUpWithoutDatabase();
// The event loop until the process ends.
int runEventLoop();

// A program's main: start-up, the list screen, the event loop; Esc on the
// list ends the process under `code`. `afterShow` (test drivers) runs once
// the list screen is shown.
template <class Program>
int runListEditProgram(std::string_view code, const std::function<void(Program&)>& afterShow) {
    Program program(startUpWithoutDatabase());
    program.onLeave = [&program, code] { program.exitToCaller(code); };
    program.start();
    if (afterShow)
        afterShow(program);
    return runEventLoop();
}

} // namespace tmv::settings::maint
