/*
 * Runs a list generator from the job file to the finished book. SP_ListGenMain reads the job,
 * checks the book, opens the template and hands a GenContext to spec.work, which fills the
 * TemplateBook and reports progress through the context. The WorkResult then decides whether the
 * frame saves the book, only announces books already saved, or leaves without one. Each return
 * passes through listGenQuit, directly or by way of finishJob, so the window and the databases are
 * closed before the caller is started again.
 */
#include "excel/framework/ListGen.h"
#include "platform/records/Permissions.h"

#include "excel/framework/BookViewer.h"
#include "excel/framework/ExcelRunForm.h"
#include "excel/framework/RunCheck.h"
#include "excel/framework/XlsCommon.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/OpenDoc.h"
#include "foundation/ProgramUtil.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "platform/process/Programs.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tmv::excel {

namespace fs = std::filesystem;

// ---- TemplateBook ----------------------------------------------------------------

TemplateBook::TemplateBook(const fs::path& templ) : book_(xlsx::Book::open(templ)) {}

// items_ is both the number of copies made and the index of the first sheet behind them, so a new
// copy goes in before that sheet. With the sheets 元シート, 抽出条件 and items_ 0, copy A lands before
// 元シート; with items_ 1, names.at(1) is 元シート again, so B follows A. The pattern sheet has to stay in
// the book until finish.
xlsx::Sheet TemplateBook::addItemSheet(std::string_view title) {
    if (!hasItemSheet()) throw xlsx::XlsxError("元ブック に 元シートがない");
    auto names = book_.sheetNames();
    auto sheet = book_.copySheet(kItemSheet, names.at(items_), title);
    ++items_;
    return sheet;
}

// The move happens once; later calls only fetch the sheet. An item sheet added afterwards still
// goes in front of it, because the condition sheet then stands at index items_.
xlsx::Sheet TemplateBook::condSheet() {
    if (!hasCondSheet()) throw xlsx::XlsxError("元ブック に 抽出条件という名前のシートがない");
    if (!condTaken_) {
        book_.moveSheet(kCondSheet, items_);
        condTaken_ = true;
    }
    return book_.sheet(kCondSheet);
}

void TemplateBook::finish() {
    // the pattern sheets and any other sheet of the template that is not output
    auto names = book_.sheetNames();
    // The output sheets fill the front of the book: with 3 copies and the condition sheet taken,
    // indexes 0 to 3 stay and deletion starts at 4. The names were read before the loop, so
    // deleting sheets does not shift them.
    for (std::size_t i = items_ + (condTaken_ ? 1 : 0); i < names.size(); ++i) book_.deleteSheet(names[i]);
    book_.activateFirstSheet();
}

// ---- context -----------------------------------------------------------------------

bool GenContext::cancelled([[maybe_unused]] std::int32_t done) const {
#if TMV_TEST_HOOKS
    if (const char* after = std::getenv("TMV_TEST_CANCEL_AFTER"); after && *after && done >= std::atoi(after))
        XlsCancelFlag() = "CAN";
#endif
    return xlsCancelled();
}

void GenContext::tick(std::int32_t done, std::int32_t total, std::int32_t every) const {
    SP_XlsProgressTick(done, total, every);
}

void GenContext::tickPaced(std::int32_t done, std::int32_t total) const { SP_XlsProgressTickPaced(done, total); }

void GenContext::setTitle(std::string_view title) const {
    // This is the window SP_ListGenMain has already made, so the default argument does not bring
    // back the cancel button in a job that runs without it.
    auto& form = excelRunForm();
    form.lblKey1->setText(QString::fromUtf8(title.data(), static_cast<int>(title.size())));
    form.lblKen1->setVisible(true);
    form.proBAR->setVisible(true);
    QCoreApplication::processEvents();
}

// ---- helpers ---------------------------------------------------------------------------

fs::path templatePath(std::string_view code) { return process::programFolder() / (std::string(code) + ".EXL"); }

ExcelJobRec frontEndJob(std::string_view frontEnd, const std::string& book, const std::string& outputFile,
                        const std::string& sheets, const std::string& link) {
    ExcelJobRec job;
    job.slot[job::ReturnProgram] = std::string(frontEnd);
    job.slot[job::OutputDevice] = "EXC";
    job.slot[job::OpenMode] = "OUT";
    job.slot[job::OutputFileName] = outputFile;
    job.slot[job::SheetsPerBook] = foundation::SP_TrimBlanks(sheets);
    job.slot[job::CondSheetLink] = link == "1" ? "1" : "0";
    job.slot[job::BookName] = book;
    return job;
}

std::optional<ExcelJobRec> readExcelJob(const fs::path& file) {
    ExcelJobRec rec;
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    if (foundation::readHandOverFile(file, rec.slot) != foundation::HandOverIo::Ok) return std::nullopt;
    // A job with only one of the two blank is let through: without a caller SP_ListGenMain falls
    // back on spec.frontEnd, and without a book it shows a message of its own and goes back to the
    // job's caller.
    if (foundation::SP_TrimBlanks(rec.slot[job::ReturnProgram]).empty() &&
        foundation::SP_TrimBlanks(rec.slot[job::BookName]).empty())
        return std::nullopt;
    return rec;
}

namespace {

#if TMV_TEST_HOOKS
// The test opener: the book's path appended to the file TMV_TEST_OPENED names.
const char* testOpener() {
    const char* hook = std::getenv("TMV_TEST_OPENED");
    return hook && *hook ? hook : nullptr;
}
#endif

void handToOpener(const std::string& path) {
#if TMV_TEST_HOOKS
    if (const char* hook = testOpener()) {
        // Append mode and the lock keep the lines whole when several processes write to the file;
        // close gives the lock up.
        int fd = records::openOrCreate(hook, O_WRONLY | O_APPEND);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX);
            std::string line = path + "\n";
            [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
            ::close(fd);
        }
        return;
    }
#endif
    foundation::SP_ShellExecOpen(nullptr, path, "", "");
}

std::string notShownText() {
    return "このパソコンにはExcelブックを表示できるプログラムがないため、ブックは開きません。\n"
           "上記の場所から、表計算ソフトのあるパソコンで開いてください。";
}

} // namespace

bool finishedBookCanBeShown(const std::string& path) {
#if TMV_TEST_HOOKS
    if (testOpener()) return true;
#endif
    return canShowBook(fs::path(path));
}

std::string finishedBooksText(const std::vector<std::string>& books, bool shown) {
    std::string text = "Excelブックを作成しました。";
    for (const std::string& b : books) text += "\n" + b;
    if (!shown) text += "\n" + notShownText();
    return text;
}

void openFinishedBook(const std::string& path) {
    if (!finishedBookCanBeShown(path)) {
        ui::showMessage("Excelブックは次の場所に保存されています。\n" + path + "\n" + notShownText(), ui::Buttons::Ok,
                        ui::Icon::Information);
        return;
    }
    handToOpener(path);
}

namespace {

// Quit routine: close the databases and the window, start the caller again.
void listGenQuit(const std::string& caller) {
    unloadExcelRunForm();
    foundation::SP_CloseDataBases();
    if (!caller.empty()) foundation::SP_RunProgramAndReturn(caller);
}

// Says which books were written (and where, when nothing here shows them),
// brings the caller back and hands the book to open to the desktop.
void finishJob(const std::string& caller, std::vector<std::string> written, const std::string& open) {
    // Work that answered Saved without listing its books still gets the opened one named in the
    // message.
    if (written.empty()) written.push_back(open);
    // Asked once and used for both the text and the hand-over, so that what the message says and
    // what happens agree.
    const bool shown = finishedBookCanBeShown(open);
    unloadExcelRunForm();
    ui::showMessage(finishedBooksText(written, shown), ui::Buttons::Ok, ui::Icon::Information);
    listGenQuit(caller);
    if (shown) handToOpener(open);
}

} // namespace

int SP_ListGenMain(const ListGenSpec& spec) {
    foundation::processPendingEvents(2);
    foundation::SP_SysStartUp();
    foundation::SP_OpenDataBases();
    const fs::path jobFile = fs::path(foundation::Sys().paths.LocalDir) / std::string(foundation::kHandOverName);
    std::optional<ExcelJobRec> job = readExcelJob(jobFile);
    if (!job) {
        ui::showMessage("Excel出力の指示がありません。\n出力画面から実行してください。", ui::Buttons::Ok,
                        ui::Icon::Critical);
        listGenQuit(spec.frontEnd);
        return 1;
    }
    std::string caller = foundation::SP_TrimBlanks(job->slot[job::ReturnProgram]);
    if (caller.empty()) caller = spec.frontEnd;

    GenContext ctx;
    ctx.code = spec.code;
    ctx.job = *job;
    ctx.bookPath = formBookName(job->slot[job::BookName]);
    if (ctx.bookPath.empty()) {
        ui::showMessage("出力するExcelブック名がありません。", ui::Buttons::Ok, ui::Icon::Critical);
        listGenQuit(caller);
        return 1;
    }
    // Asked before the window and the template are opened, so a stop here has only the databases
    // to close.
    if (!runCheckGoesOn(SP_XlsRunCheck(ctx.bookPath))) {
        listGenQuit(caller);
        return 1;
    }
    auto& form = excelRunForm(spec.cancellable);
    form.lblKen1->clear();
    form.proBAR->setValue(0);
    // Stays hidden until the work calls setTitle, which shows the bar and the counter.
    form.proBAR->setVisible(false);
    form.lblKey1->setText("準備中");
    form.lblKey2->clear();
    form.show();
    QCoreApplication::processEvents();

    const fs::path templ = templatePath(spec.code);
    std::optional<TemplateBook> book;
    try {
        book.emplace(templ);
    } catch (const xlsx::XlsxError&) {
        ui::showMessage("必要な下記ファイルがありません。\n" + templ.string() + "\n処理は続行できません。\n");
        listGenQuit(caller);
        return 1;
    }
    // The context points into this local book, so the work must not keep the pointer beyond its
    // own run.
    ctx.book = &*book;
    try {
        const WorkResult result = spec.work(ctx);
        if (result == WorkResult::Stopped) {
            listGenQuit(caller);
            return 1;
        }
        // The work has saved its books itself, so finish and save are skipped; an empty openPath
        // means that bookPath is the one to open.
        if (result == WorkResult::Saved) {
            finishJob(caller, ctx.written, ctx.openPath.empty() ? ctx.bookPath : ctx.openPath);
            return 0;
        }
        book->finish();
        // Inside the try, so a save that throws ends in one of the messages below and not in
        // finishJob's success text.
        book->book().save(ctx.bookPath);
    } catch (const xlsx::XlsxError& e) {
        // An XlsxError is shown with its text alone, such as TemplateBook's missing-sheet
        // messages; other exceptions get a sentence put before theirs.
        ui::showMessage(e.what(), ui::Buttons::Ok, ui::Icon::Critical);
        listGenQuit(caller);
        return 1;
    } catch (const std::exception& e) {
        ui::showMessage(std::string("Excelブックを作成できませんでした。\n") + e.what(), ui::Buttons::Ok,
                        ui::Icon::Critical);
        listGenQuit(caller);
        return 1;
    }
    finishJob(caller, {ctx.bookPath}, ctx.bookPath);
    return 0;
}

} // namespace tmv::excel
