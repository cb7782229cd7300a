// Helpers of the tests of the customer look-ups, checks and lists: a customer
// master in a temporary SQLite file, and the scripted windows and recorded
// message boxes of the foundation's screen tests.
#pragma once

#include "extraction/MasterSchema.h"
#include "platform/db/Database.h"
#include "tests/foundation/FileTestSupport.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QListWidget>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tmv::test {

// One customer row: column name -> text value (M1KaiBan required).
using CustomerRow = std::map<std::string, std::string>;

// A fresh customer master TMV_MST.MDB in the test's home folder.
inline db::Database makeMaster(const TempHome& home) {
    auto master = db::Database::open(home / "TMV_MST.MDB", db::Database::Mode::ReadWriteCreate);
    extraction::createMasterSchema(master);
    return master;
}

inline void addCustomers(db::Database& master, const std::vector<CustomerRow>& rows) {
    db::Transaction tx(master);
    for (const CustomerRow& row : rows) {
        std::string columns, marks;
        std::vector<db::Value> values;
        for (const auto& [column, value] : row) {
            columns += (columns.empty() ? "" : ", ") + column;
            marks += marks.empty() ? "?" : ", ?";
            values.emplace_back(value);
        }
        master.execute("INSERT INTO " + db::quoteIdentifier(extraction::kCustomerMasterTable) + " (" +
                           columns + ") VALUES (" + marks + ")",
                       values);
    }
    tx.commit();
}

// Customer number i as the master keeps it: seven digits, "0000001".
inline std::string customerNumber(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "%07d", i);
    return text;
}

// The texts of the list's lines.
inline std::vector<std::string> listLines(QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->text().toStdString());
    return out;
}

// Selects line `row` of the list and presses a key in it.
inline void selectAndPress(QListWidget* list, int row, int key) {
    list->setCurrentRow(row);
    pressKey(list, key);
}

} // namespace tmv::test
