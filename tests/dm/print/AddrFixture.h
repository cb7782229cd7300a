// An installation with DM folders, a DM number with customers and a key
// file, print jobs going to numbered PDF files and scripted message boxes.
#pragma once

#include "tests/dm/DmFixture.h" // first: its condition record names a member "slots"

#include "dm/DmAddrData.h"
#include "extraction/KeyFile.h"
#include "print/framework/KeisEngine.h"
#include "print/framework/PrinterSettings.h"
#include "tests/support/MessageRecorder.h"
#include "print/framework/PreviewWindows.h"
#include "platform/ui/MessageBox.h"
#include <gtest/gtest.h>

#include <deque>

namespace tmv::test {

class AddrSite : public DmSite {
public:
    AddrSite() {
        printBase = home.path() / "out" / "job.pdf";
        print::setPrintToFileSetting(printBase.string());
        print::setPrinterCatalog(
            std::make_shared<print::FixedPrinterCatalog>(std::vector<std::string>{"Office Laser"}, "Office Laser"));
        print::printState() = print::PrintState{};
        master().execute("INSERT INTO \"M3_店番マスタ\" (M3ShpCod, M3ShpNam, M3ShpZip, M3ShpAd1, M3ShpAd2, "
                         "M3ShpAd3) VALUES ('0001', '銀座本店', '1040061', '東京都中央区銀座', '４－５－６', '')");
    }
    ~AddrSite() {
        if (auto* p = print::engine().preview())
            p->hide();
        print::engine().unloadWindows();
        print::setPrintHost(nullptr);
        print::setPrinterCatalog(nullptr);
        ui::setMessageHook({});
    }
    // Key file of `dmNo` with members first .. first + count - 1.
    void keys(const std::string& dmNo, int first, int count) {
        extraction::ExtractKeyFileWriter w([] { return std::string("20240401120000"); });
        for (int n = first; n < first + count; ++n)
            w.add(member(n));
        w.save(keyFile(dmNo));
    }
    std::filesystem::path dataFile() const { return std::filesystem::path(paths.LocalDir) / "TMVD020.CSV"; }

    std::filesystem::path printBase;
    MessageRecorder recorder{MessageRecorder::Otherwise::Ok}; // every box, answered OK unless queued
    std::vector<std::string>& messages = recorder.shown;
    std::deque<ui::Answer>& answers = recorder.answers;
};

inline dm::DmClock fixedClock() {
    return {[] { return std::string("20241224"); }, [] { return std::string("093000"); }};
}

} // namespace tmv::test
