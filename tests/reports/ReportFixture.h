// Shared set-up of the report tests: an installed PC in a temporary HOME (the
// shipped print formats included), its work database, customers and history
// rows added by the test, the hand-over record, print jobs that go to numbered
// PDF files, and the pages read back with pdftotext.
#pragma once

#include "tests/support/MessageRecorder.h"

#include "platform/db/Database.h"
#include "platform/ui/MessageBox.h"
#include "reports/PrintJob.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tmv::test {

using Fields = std::map<std::string, std::string>;

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    db::Database& master();
    // A customer row; unnamed columns stay Null.
    void addCustomer(const std::string& member, Fields fields = {});
    void addRow(const std::string& table, const Fields& fields);
    // The key file TMVP010.KEY of the members (written as the dialog does).
    void writeReportKeys(const std::vector<std::string>& members);
    void writeKeyFile(const fs::path& file, const std::vector<std::string>& members);
    // The classification file: group g's name "分類<g>" and item names "項目<g>-<i>".
    void writeClassGroups();

    // Writes the hand-over record (slot 0 "TMVP010", slot 1 "LPT", slot 2
    // "OUT" unless given) and runs the program's job in this process.
    reports::JobOutcome run(const std::string& code, std::map<int, std::string> given);
    // The PDF of the last job ("" when none was written) and its pages as text
    // (pdftotext -layout, one entry per page).
    fs::path lastPdf() const;
    std::vector<std::string> pages() const;
    // The lines of a page, trailing blanks removed.
    static std::vector<std::string> lines(const std::string& page);

    std::unique_ptr<InstalledHome> pc;
    MessageRecorder recorder{MessageRecorder::Otherwise::Ok}; // every box, answered OK unless queued
    std::vector<std::string>& shown = recorder.shown;          // texts of the messages shown
    // The last job's closing message about the PDF files it wrote ("" when it
    // showed none); run() takes it out of `shown`, which keeps the others.
    std::string printedTold;
    std::size_t pdfsBefore = 0;
};

// Runs a command (no shell) and answers its standard output.
std::string runCommand(const std::vector<std::string>& args);

// A page's text with each run of blanks as one blank and none at the end (the
// PDF's text layout spaces words by their positions); the PDF gives the wave
// dash for the full-width tilde and a blank for the full-width blank, so both
// are read that way.
std::string squeezeBlanks(const std::string& text);
// Whether the page holds the text, blanks squeezed on both sides.
bool pageHas(const std::string& page, const std::string& expected);

} // namespace tmv::test
