/*
 * Builds the parts that the list-and-edit programs have in common and runs the moves between their
 * two screens. A program hands its screens to manage(), which ties buttons, double click and
 * keyboard to the virtual hooks; start() then shows the list and has it filled. The hooks of the
 * program call back into the frame to open the edit screen or return to the list. One screen is
 * shown as the other is hidden, and both are held through guarded pointers until the program
 * object goes.
 */
#include "settings/ListEditScreens.h"

#include "foundation/Chaining.h"
#include "foundation/Focus.h"
#include "foundation/SysStartUp.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ListKeys.h"
#include "platform/ui/MessageBox.h"
#include "settings/MaintWidgets.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace tmv::settings::maint {
namespace {

using customers::placeButton;
using customers::screenFont;
using customers::tw;

// Links neighbours from front to back, so {a, b, c} sets a to b and then b to c. A list of fewer
// than two widgets changes nothing.
void chainTabOrder(const std::vector<QWidget*>& order) {
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

} // namespace

ListScreenLayout captionedListLayout(const char* name, const QString& title, const QString& header,
                                     int titleWidth) {
    // The heights depend on each other: the list ends at 1120 + 4900 = 6020, just above the key
    // strip at 6150.
    return {.name = name,
            .width = 9600,
            .height = 7800,
            .title = title,
            .titleWidth = titleWidth,
            .header = header,
            .listPoints = 11,
            .listTop = 1120,
            .listHeight = 4900,
            .runTop = 6150,
            .escTop = 7050,
            .addKey = true};
}

ListScreen::ListScreen(const ListScreenLayout& layout, QWidget* parent)
    : TitledForm(layout.name, layout.width, layout.height, layout.title, parent, layout.titleWidth) {
    // The captions use the list's font at 11 points, the size captionedListLayout gives the list,
    // so that they can line up with the columns. A layout with another listPoints loses that
    // match.
    if (!layout.header.isEmpty())
        makeLabel(this, "Label1", layout.header, 300, 760, 6000, 360)
            ->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 11));
    List1 = new QListWidget(this);
    List1->setObjectName("List1");
    List1->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), layout.listPoints));
    List1->setGeometry(tw(300), tw(layout.listTop), tw(layout.width - 600), tw(layout.listHeight));
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    QWidget* run = runStrip(this, layout.runTop, layout.width);
    // Button places are counted from the right edge: at width 9600, F11 covers 4200 to 6600 and
    // F12 covers 6900 to 9300. Without the add key cmdF11 stays null, and both the Tab order below
    // and manage() test for that.
    if (layout.addKey)
        cmdF11 = placeButton(run, "cmdF11", QStringLiteral("F11:追  加"), layout.width - 5400, 100, 2400, 600);
    cmdF12 = placeButton(run, "cmdF12", QStringLiteral("F12:実　行"), layout.width - 2700, 100, 2400, 600);
    cmdEsc = placeButton(this, "cmdEsc", QStringLiteral("ESC:メニューへ"), 300, layout.escTop, 2600, 600);
    if (cmdF11) {
        chainTabOrder({List1, cmdF11, cmdF12, cmdEsc});
        new ui::FunctionKeys(this, {11, 12});
    } else {
        chainTabOrder({List1, cmdF12, cmdEsc});
        new ui::FunctionKeys(this, {12});
    }
}

// Call this at the end of the screen's constructor, when the widgets in `order` exist. Until then
// cmdF12 and cmdEsc are null, and manage() connects both without a test.
void EditScreen::placeKeys(int runTop, int escTop, const std::vector<QWidget*>& order) {
    const int width = widthTwips();
    QWidget* run = runStrip(this, runTop, width);
    cmdF12 = placeButton(run, "cmdF12", QStringLiteral("F12:更　新"), width - 2700, 100, 2400, 600);
    cmdEsc = placeButton(this, "cmdEsc", QStringLiteral("ESC:更新せず前画面へ"), 300, escTop, 3400, 600);
    std::vector<QWidget*> chain = order;
    chain.push_back(cmdF12);
    chain.push_back(cmdEsc);
    chainTabOrder(chain);
    new ui::FunctionKeys(this, {12});
}

ListEditProgram::ListEditProgram(QObject* parent) : QObject(parent) {}

// The guarded pointers turn null if a screen was destroyed earlier, and deleting null does
// nothing.
ListEditProgram::~ListEditProgram() {
    delete edit_.data();
    delete list_.data();
}

// The hooks are called from lambdas when a key is used, not here. A program can therefore call
// this from its own constructor, before its overrides could be reached through a virtual call made
// in the base.
void ListEditProgram::manage(ListScreen* list, EditScreen* edit) {
    list_ = list;
    edit_ = edit;
    prepareMainForms({list, edit});
    if (list->cmdF11)
        connect(list->cmdF11, &QPushButton::clicked, this, [this] { openAdd(); });
    connect(list->cmdF12, &QPushButton::clicked, this, [this] { openLine(); });
    connect(list->List1, &QListWidget::itemDoubleClicked, this, [this] { openLine(); });
    ui::pickByKeyboard(list->List1, [this] { openLine(); });
    connect(list->cmdEsc, &QPushButton::clicked, this, [this] {
        // Tested at the time of the click, so onLeave may be set after manage(); while it is
        // empty, Esc does nothing.
        if (onLeave)
            onLeave();
    });
    connect(edit->cmdF12, &QPushButton::clicked, this, [this] { saveEdit(); });
    connect(edit->cmdEsc, &QPushButton::clicked, this, [this] { cancelEdit(); });
}

// The list screen is up before fillList reads the file, so a message about a failed read appears
// with the screen already shown.
void ListEditProgram::start() {
    foundation::processPendingEvents(1);
    list_->show();
    list_->cmdF12->setEnabled(true);
    foundation::processPendingEvents(1);
    fillList();
    list_->List1->setFocus();
}

void ListEditProgram::exitToCaller(std::string_view code) {
    // The hiding is passed along as a callback, so SP_ExitToCaller decides when it runs.
    foundation::SP_ExitToCaller(code, {{}, [this] {
                                           edit_->hide();
                                           list_->hide();
                                           foundation::processPendingEvents(2);
                                       }});
}

void ListEditProgram::showEdit() {
    list_->hide();
    edit_->show();
    edit_->activateWindow();
    foundation::processPendingEvents(1);
    foundation::SP_FocusFirstTagged(edit_);
}

void ListEditProgram::showList() {
    list_->show();
    list_->activateWindow();
    list_->List1->setFocus();
}

void ListEditProgram::cancelEdit() {
    edit_->hide();
    foundation::processPendingEvents(1);
    showList();
}

void ListEditProgram::backToList() {
    // Filled while the list is still hidden, so it comes up with the saved values.
    fillList();
    edit_->hide();
    showList();
}

void ListEditProgram::fillLines(std::size_t count, const std::function<std::string(std::size_t)>& lineAt) {
    list_->List1->clear();
    // An item made with the list as its parent adds itself and belongs to the list, so clear()
    // also deletes it.
    for (std::size_t row = 0; row < count; ++row)
        new QListWidgetItem(q(lineAt(row)), list_->List1);
}

int ListEditProgram::chosenRow(std::string_view message) const {
    const int row = list_->List1->currentRow();
    // A list widget can have a current row with nothing selected, so both are tested before the
    // row counts as chosen.
    if (row < 0 || list_->List1->selectedItems().isEmpty()) {
        ui::showMessage(message, ui::Buttons::Ok);
        return -1;
    }
    return row;
}

std::string startUpWithoutDatabase() {
    foundation::processPendingEvents(2);
    foundation::SP_SysStartUp();
    foundation::processPendingEvents(1);
    // Without this, closing the last window would end the event loop by itself; the process is
    // meant to end through the return table.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
    return foundation::Sys().paths.DataDir;
}

int runEventLoop() {
    return QApplication::exec();
}

} // namespace tmv::settings::maint
