// The template dialog FRM_TEMPLATE: lists the templates of one kind, sorts
// and filters them, deletes one, and hands back to its caller a path and a
// result word: "RE" load the template, "WR" save into it, "NG" cancelled. The
// dialog never reads or writes a template's contents; its caller does.
#pragma once

#include "foundation/Template.h"

#include <QDialog>

#include <optional>
#include <string>
#include <string_view>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;

namespace tmv::foundation {

class FRM_TEMPLATE : public QDialog {
    Q_OBJECT
public:
    explicit FRM_TEMPLATE(QWidget* parent = nullptr);

    // Prepares an opening: caption, list read from the folder, newest first,
    // result word "NG".
    void openFor(const std::string& localDir, const std::string& kind);
    const std::string& result() const { return result_; }
    const std::string& chosenName() const { return chosenName_; }
    const TemplateCatalog& catalog() const { return catalog_; }

    // The buttons' actions.
    void loadClicked();
    void saveClicked();
    void deleteClicked();
    void escClicked();
    void sortByName();
    void sortByDate();
    void filterOn();
    void filterOffClicked();

    // Esc, or the window closed other than by its buttons: as cmdESC.
    void reject() override;

private:
    void fillList(std::string_view key);
    void rowClicked(QListWidgetItem* item);
    // The trimmed name of the name box, or nullopt after the message.
    std::optional<std::string> checkedName(bool mustBeListed);
    void finish(const std::string& result, const std::string& name);

    TemplateCatalog catalog_;
    std::string result_ = "NG";
    std::string chosenName_;

    QLineEdit* txtSyosiki_;
    QListWidget* list1_;
    QLineEdit* txtGrepMoji_;
    QLineEdit* txtGrepMoji2_;
    QRadioButton* optOr_;
    QRadioButton* optAnd_;
    QRadioButton* optNasi_;
    QPushButton* cmdF1_;
    QPushButton* cmdF2_;
    QPushButton* cmdF4_;
    QPushButton* cmdF6_;
    QPushButton* cmdF8_;
    QPushButton* cmdESC_;
};

// The one template window of the process (made on first use, kept hidden
// between openings so the name box and the filter stay as left).
FRM_TEMPLATE& templateForm();

// Shows the template dialog modally for the kind, over the templates of the
// local folder. result = "RE", "WR" or "NG"; unless "NG", path = local folder
// & chosen name & "." & kind; on "NG" path is left untouched.
void SP_TemplateDialog(const std::string& localDir, const std::string& kind, std::string& path,
                       std::string& result);
// The same over the local folder of the settings read at start.
void SP_TemplateDialog(const std::string& kind, std::string& path, std::string& result);

} // namespace tmv::foundation
