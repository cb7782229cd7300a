#include "dm/DmAddrData.h"

#include "dm/DmHistory.h"
#include "extraction/ExtractError.h"
#include "extraction/KeyFile.h"
#include "foundation/FileUtil.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"
#include "platform/records/Permissions.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace tmv::dm {

namespace {

// The text of the data file's lines gathered before it goes to the file.
constexpr std::size_t kDataBlockBytes = 1 << 20;

// Trailing half-width blanks only (the sender fields).
std::string trimRightHalf(std::string value) {
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
    return value;
}

// One record of the data file from the reader's position into `record`,
// without its line end: a line break inside a quoted field (a file written
// before values were made line-safe) continues the record, so one customer
// never becomes two targets. Answers the bytes taken, 0 at the end.
std::uint64_t readDmAddrRecord(std::istream& in, std::string& record) {
    record.clear();
    std::uint64_t taken = 0;
    bool quoted = false;
    std::string line;
    while (std::getline(in, line)) {
        taken += line.size() + (in.eof() ? 0 : 1);
        for (const char c : line)
            if (c == '"')
                quoted = !quoted;
        if (!quoted) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            record += line;
            return taken;
        }
        record += line;
        record += '\n';
    }
    if (!record.empty() && record.back() == '\n')
        record.pop_back(); // an unclosed quote at the end: what there is
    return taken;
}

} // namespace

std::string SP_DmPrintTargetFilter(const DmTargetRange& range, bool printed, std::int64_t position,
                                   std::int64_t written) {
    if (range.option == "1")
        return "OK";
    if (range.option == "3" && written >= range.count)
        return "OV";
    if (range.option != "4")
        return printed ? "NG" : "OK";
    if (position < range.first)
        return "NG";
    if (position > range.last)
        return "OV";
    return "OK";
}

std::string formatDmAddrLine(const DmAddrLine& l, bool withSender) {
    std::vector<std::string> f{l.zip, l.add1, l.add2, l.add3, l.name, l.honorific, l.member};
    if (withSender) {
        f.insert(f.end(), {l.senderZip, l.senderAdd1, l.senderAdd2, l.senderAdd3, l.senderName});
    }
    for (std::string& value : f)
        value = foundation::SP_LineSafe(value);
    return foundation::SP_JoinCsvLine(f, foundation::CsvQuote::WhenNeeded, foundation::CsvEnd::CommaAfterLast);
}

DmAddrLine parseDmAddrLine(std::string_view utf8Line) {
    const auto f = foundation::SP_SplitCsvLine(utf8Line);
    auto at = [&](std::size_t i) { return i < f.size() ? foundation::SP_LineSafe(f[i]) : std::string(); };
    DmAddrLine l;
    l.zip = at(0);
    l.add1 = at(1);
    l.add2 = at(2);
    l.add3 = at(3);
    l.name = at(4);
    l.honorific = at(5);
    l.member = at(6);
    l.senderZip = at(7);
    l.senderAdd1 = at(8);
    l.senderAdd2 = at(9);
    l.senderAdd3 = at(10);
    l.senderName = at(11);
    return l;
}

std::string dmUnprintableQuestion(const DmUnprintable& customer) {
    return "会員番号 " + customer.member + "　" + customer.name + " 様の宛名に、印刷できない文字「" +
           customer.character + "」があります。\nこのお客様を除いて印刷を続けますか？\n"
           "（「いいえ」で印刷を中止します。お客様情報を直してから、もう一度印刷してください。）";
}

DmBuildResult SP_BuildDmPrintTargets(db::Database& work, const std::filesystem::path& keyFile,
                                     std::string_view dmNo, std::string_view shopCode,
                                     const DmTargetRange& range, const std::filesystem::path& dataFile,
                                     const DmUnprintableChoice& unprintable) {
    DmBuildResult out;
    // The key table WorkTMVD020_1 of the work database (its own: the target
    // list, started from here, fills WorkDM印刷_1), filled from the key file
    // block by block (extractKeyToTable): neither the file's members nor the
    // table are held in memory, whatever the number of targets. A member twice
    // breaks the key and is refused.
    extraction::extractKeyToTable(work, keyFile, "WorkTMVD020_1");

    auto shop = work.prepare("SELECT M3ShpZip, M3ShpAd1, M3ShpAd2, M3ShpAd3, M3ShpNam FROM \"M3_店番マスタ\" "
                             "WHERE M3ShpCod = ?");
    shop.bind(1, shopCode);
    if (!shop.step()) {
        out.result = "NG";
        return out;
    }
    DmAddrLine sender;
    sender.senderZip = shop.text(0);
    sender.senderAdd1 = trimRightHalf(foundation::SP_LineSafe(shop.text(1)));
    sender.senderAdd2 = trimRightHalf(foundation::SP_LineSafe(shop.text(2)));
    sender.senderAdd3 = trimRightHalf(foundation::SP_LineSafe(shop.text(3)));
    sender.senderName = trimRightHalf(foundation::SP_LineSafe(shop.text(4)));
    for (const std::string* f :
         {&sender.senderZip, &sender.senderAdd1, &sender.senderAdd2, &sender.senderAdd3, &sender.senderName})
        if (!codec::representable(*f))
            throw std::runtime_error("店番 " + std::string(shopCode) + " の差出人に、印刷できない文字「" +
                                     codec::firstUnrepresentable(*f) + "」があります。\n店番マスタを直してください。");

    // One set-based query: the range option becomes its WHERE, LIMIT and
    // OFFSET, so only the lines of the file are read (the same rule as
    // SP_DmPrintTargetFilter, position counted over every target).
    const std::string printed =
        "EXISTS (SELECT 1 FROM \"" + std::string(kDmHistTable) + "\" h WHERE h.MBDmmBan = ?1 AND "
        "h.MBKaiBan = w.M1KaiBan AND " + std::string(kDmHistPrintedSql) + ")";
    // The key table is the outer loop (CROSS JOIN keeps SQLite from turning
    // the join round), read in its key's order, so the ORDER BY needs no
    // sort of every line in memory.
    std::string sql = "SELECT w.M1KhZIPC, w.M1KhADD1, w.M1KhADD2, w.M1KhADD3, w.M1KhNamZ, w.M1KaiBan "
                      "FROM main.\"WorkTMVD020_1\" k CROSS JOIN \"M1_お客様マスタ\" w ON " +
                      extraction::sameMemberSql("w.M1KaiBan", "k.TmpKaiBan");
    std::int64_t limit = -1, offset = 0;
    if (range.option == "2" || range.option == "3")
        sql += " WHERE NOT " + printed;
    if (range.option == "3")
        limit = std::max<std::int64_t>(range.count, 0);
    if (range.option == "4") {
        offset = std::max<std::int64_t>(range.first, 1) - 1;
        limit = std::max<std::int64_t>(range.last - offset, 0);
    }
    sql += " ORDER BY k.TmpKaiBan LIMIT ?2 OFFSET ?3";
    auto rows = work.prepare(sql);
    rows.bind(1, dmNo);
    rows.bind(2, limit);
    rows.bind(3, offset);
    // Each line field by field through the CSV writer's quoting (a comma
    // after every field) into the text of the lines at hand, which goes to
    // the file's temporary copy (converted to CP932) a block at a time, so
    // memory stays that of one block however many lines the file gets. The
    // file is put in place only when every line is written.
    records::StagedFile file(dataFile);
    std::string content;
    content.reserve(kDataBlockBytes + 4096);
    auto flush = [&] {
        if (!content.empty())
            file.append(codec::toCp932(content));
        content.clear();
    };
    // Control characters of a value (a line break in an older master or a row
    // written by another tool) become blanks, so no value ends a line; the
    // blanks at the end are trimmed after that, so none stands before 様.
    auto field = [&](std::string_view value) {
        const std::string safe = foundation::SP_LineSafe(value);
        if (safe.find_first_of(",\"") == std::string::npos)
            content += safe;
        else
            content += foundation::SP_QuoteCsvField(safe, foundation::CsvQuote::WhenNeeded);
        content += ',';
    };
    auto trimmed = [](std::string_view value) { return foundation::SP_TrimRight(foundation::SP_LineSafe(value)); };
    while (rows.step()) {
        const std::size_t start = content.size();
        field(rows.text(0));
        field(trimmed(rows.text(1)));
        field(trimmed(rows.text(2)));
        field(trimmed(rows.text(3)));
        field(trimmed(rows.text(4)));
        field("様");
        field(rows.text(5));
        if (out.linesWritten == 0)
            for (const std::string* f : {&sender.senderZip, &sender.senderAdd1, &sender.senderAdd2,
                                         &sender.senderAdd3, &sender.senderName})
                field(*f);
        // One customer the file cannot hold is named, and left out or the
        // build stopped as the user chooses; the others are not held up.
        const std::string_view line = std::string_view(content).substr(start);
        if (!codec::representable(line)) {
            const DmUnprintable customer{foundation::SP_TrimRight(rows.text(5)), trimmed(rows.text(4)),
                                         codec::firstUnrepresentable(line)};
            content.resize(start);
            if (!unprintable || !unprintable(customer)) {
                out.result = "ST";
                out.linesWritten = 0;
                return out;
            }
            ++out.leftOut;
            continue;
        }
        ++out.linesWritten;
        content += "\r\n";
        if (content.size() >= kDataBlockBytes)
            flush();
    }
    flush();
    if (!file.commit())
        throw records::RecordError(records::fileErrorText(dataFile, file.error()));
    return out;
}

DmAddrData SP_ReadDmAddrData(const std::filesystem::path& dataFile) {
    DmAddrData data;
    // A regular file only: never through a link, never waiting on a FIFO.
    // The stream is opened on the very file so checked (its handle's name),
    // so nothing swapped in meanwhile is read.
    const int fd = records::openRegular(dataFile, O_RDONLY);
    if (fd < 0)
        return data;
    auto reader = std::make_shared<DmAddrData::Reader>();
    reader->in.open("/proc/self/fd/" + std::to_string(fd), std::ios::binary);
    ::close(fd);
    std::ifstream* in = &reader->in;
    if (!*in)
        return data;
    data.found = true;
    data.file_ = dataFile;
    std::string line;
    std::uint64_t at = 0;
    while (const std::uint64_t taken = readDmAddrRecord(*in, line)) {
        const std::uint64_t start = at;
        at += taken;
        if (line.empty())
            continue;
        if (data.offsets_.empty())
            data.first_ = parseDmAddrLine(codec::fromCp932Lossy(line));
        data.offsets_.push_back(start);
    }
    in->clear();
    data.reader_ = std::move(reader);
    return data;
}

DmAddrLine DmAddrData::line(std::size_t i) const {
    if (file_.empty())
        return lines.at(i);
    if (i == 0 && !offsets_.empty())
        return first_;
    std::string text;
    std::uint64_t taken = 0;
    if (i < offsets_.size() && reader_) {
        // A pass reads the lines in order: the next line goes on from the
        // stream's buffer. A seek discards that buffer and costs a system
        // call and a refill of a whole buffer for every line.
        std::ifstream& in = reader_->in;
        if (reader_->at != offsets_[i]) {
            in.clear();
            in.seekg(static_cast<std::streamoff>(offsets_[i]));
        }
        taken = readDmAddrRecord(in, text);
        reader_->at = taken != 0 && in.good() ? offsets_[i] + taken : kNowhere;
    }
    if (taken == 0 || i >= offsets_.size())
        throw std::runtime_error("宛名データファイルを読めません（" + file_.string() + "）");
    return parseDmAddrLine(codec::fromCp932Lossy(text));
}

// ---- write-back ------------------------------------------------------------

DmClock DmClock::system() {
    return {[] { return QDateTime::currentDateTime().toString("yyyyMMdd").toStdString(); },
            [] { return QDateTime::currentDateTime().toString("HHmmss").toStdString(); }};
}

std::int64_t SP_RecordDmPrintedBatch(db::Database& master, std::string_view dmNo,
                                     const std::vector<std::string>& members, const DmClock& clock) {
    std::size_t at = 0;
    return SP_RecordDmPrintedBatch(
        master, dmNo,
        [&](std::string& member) {
            if (at == members.size())
                return false;
            member = members[at++];
            return true;
        },
        clock);
}

std::int64_t SP_RecordDmPrintedBatch(db::Database& master, std::string_view dmNo,
                                     const std::function<bool(std::string&)>& next, const DmClock& clock) {
    std::string m;
    if (!next(m))
        return 0;
    const std::string ymd = clock.ymd(), hms = clock.hms();
    master.exec("BEGIN IMMEDIATE");
    try {
        auto add = master.prepare("INSERT INTO \"" + std::string(kDmHistTable) +
                                  "\" (MBDmmBan, MBKaiBan, MBPrnYMD, MBPrnHMS) VALUES (?, ?, ?, ?) "
                                  "ON CONFLICT DO NOTHING");
        auto customer = master.prepare("UPDATE \"M1_お客様マスタ\" SET M1SakDmH = ?, "
                                       "M1SakDmk = COALESCE(M1SakDmk, 0) + 1 WHERE M1KaiBan = ?");
        std::int64_t added = 0;
        for (bool more = true; more; more = next(m)) {
            add.reset();
            add.bindAll({std::string(dmNo), m, ymd, hms});
            add.run();
            if (master.changes() == 0)
                continue; // recorded before, by this run or another PC
            ++added;
            customer.reset();
            customer.bindAll({ymd, m});
            customer.run();
        }
        if (added > 0)
            master.execute("UPDATE \"M4_ＤＭマスタ\" SET M4PrnYMD = ?, M4PrnHMS = ?, "
                           "M4PrnKaz = COALESCE(M4PrnKaz, 0) + ? WHERE M4DmmBan = ?",
                           {ymd, hms, added, std::string(dmNo)});
        master.exec("COMMIT");
        return added;
    } catch (...) {
        master.exec("ROLLBACK");
        throw;
    }
}

void SP_StampDmPrintRun(db::Database& master, std::string_view dmNo, std::int64_t peopleCount,
                        const DmClock& clock) {
    if (peopleCount == 0)
        return;
    master.execute("UPDATE \"M4_ＤＭマスタ\" SET M4PrnYMD = ?, M4PrnHMS = ?, M4PrnKaz = ? WHERE M4DmmBan = ?",
                   {clock.ymd(), clock.hms(), peopleCount, std::string(dmNo)});
}

std::int64_t SP_RecoverDmPrintJournal(db::Database& master, const std::filesystem::path& journal,
                                      const DmClock& clock) {
    // Read a line at a time: the journal of a PDF file names every card.
    // A regular file only, read through the handle that checked it.
    const int fd = records::openRegular(journal, O_RDONLY);
    if (fd < 0)
        return 0;
    std::ifstream in("/proc/self/fd/" + std::to_string(fd), std::ios::binary); // not a user path: the handle checked above
    ::close(fd);
    auto next = [&](std::string& line) {
        if (!std::getline(in, line))
            return false;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line = codec::fromCp932Lossy(line);
        return true;
    };
    std::int64_t added = 0;
    std::error_code ec;
    std::string file, dmNo;
    if (in && next(file) && next(dmNo) && !file.empty() && std::filesystem::exists(std::filesystem::path(file), ec)) {
        added = SP_RecordDmPrintedBatch(
            master, dmNo,
            [&](std::string& member) {
                while (next(member)) {
                    member = foundation::SP_TrimBlanks(member);
                    if (!member.empty())
                        return true;
                }
                return false;
            },
            clock);
    }
    in.close();
    records::removeFile(journal);
    return added;
}

DmPrintRecorder::DmPrintRecorder(db::Database& master, std::string dmNo, DmClock clock, std::filesystem::path journal)
    : master_(master), dmNo_(std::move(dmNo)), clock_(std::move(clock)), journal_(std::move(journal)) {}

DmPrintRecorder::~DmPrintRecorder() {
    if (pending_)
        std::fclose(pending_);
}

void DmPrintRecorder::pagePrinted(const print::PageKeys& keys) {
    for (int i = 1; i <= print::kPageKeys; ++i) {
        const std::string m = foundation::SP_TrimBlanks(keys[i]);
        if (m.empty())
            break;
        if (!pending_) {
            // Unnamed (removed as it is made) and the user's own: nobody
            // else reaches it, and a killed run leaves nothing behind.
            pending_ = std::tmpfile();
            if (!pending_)
                throw std::runtime_error("印刷済みの記録のための一時ファイルが作成できません\n" +
                                         records::systemMessage(errno));
        }
        const std::string line = codec::toCp932(m) + "\r\n";
        if (std::fwrite(line.data(), 1, line.size(), pending_) != line.size())
            throw std::runtime_error("印刷済みの記録のための一時ファイルに書き込めません\n" +
                                     records::systemMessage(errno));
        ++pendingCount_;
    }
}

namespace {

// Reads the members of a pending file from its start, one a call.
class PendingReader {
public:
    explicit PendingReader(std::FILE* file) : file_(file) {
        if (file_) {
            std::fflush(file_);
            std::rewind(file_);
        }
    }
    bool next(std::string& member) {
        if (!file_)
            return false;
        member.clear();
        for (int c = std::getc(file_); c != EOF && c != '\n'; c = std::getc(file_))
            if (c != '\r')
                member += static_cast<char>(c);
        if (member.empty())
            return false;
        member = codec::fromCp932Lossy(member);
        return true;
    }

private:
    std::FILE* file_;
};

} // namespace

bool DmPrintRecorder::documentWritten(const std::filesystem::path& file) {
    journalWritten_ = false;
    if (journal_.empty() || pendingCount_ == 0)
        return true;
    if (journalStuck_) {
        // An earlier file's members are still waiting in the journal: they
        // are recorded first, or this file does not appear either.
        try {
            rowsAdded_ += SP_RecoverDmPrintJournal(master_, journal_, clock_);
            journalStuck_ = false;
        } catch (const std::exception& e) {
            if (onError)
                onError(std::string("印刷済みの記録ができませんでした\n") + e.what());
            return false;
        }
    }
    const std::optional<std::string> path = codec::tryToCp932(file.string());
    if (!path)
        return true; // a name the journal cannot hold: recorded right after it appears, as without one
    // Not synced (see kDmPrintJournalFile): a killed program's journal
    // stays in the page cache, which is all the next run needs. Copied from
    // the pending file a block at a time.
    records::StagedFile staged(journal_, records::Durability::Derived);
    staged.append(*path + "\r\n" + codec::toCp932(dmNo_) + "\r\n");
    std::fflush(pending_);
    std::rewind(pending_);
    char block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, pending_)) > 0;)
        staged.append(std::string_view(block, n));
    const bool copied = !std::ferror(pending_);
    std::fseek(pending_, 0, SEEK_END);
    if (!copied || !staged.commit()) {
        if (onError)
            onError(std::string("印刷済みの記録ができませんでした\n") +
                    (copied ? records::fileErrorText(journal_, staged.error()) : "一時ファイルを読めません"));
        return false; // not put in place: nothing printed, nothing to record
    }
    journalWritten_ = true;
    return true;
}

void DmPrintRecorder::documentEnded(bool accepted) {
    // The document's members are taken from the pending file, which is
    // emptied for the next document whatever happens.
    struct Emptied {
        std::FILE*& file;
        std::int64_t& count;
        ~Emptied() {
            if (file) {
                std::fflush(file);
                std::rewind(file);
                if (::ftruncate(fileno(file), 0) != 0) {
                    std::fclose(file); // a fresh one is made for the next page
                    file = nullptr;
                }
            }
            count = 0;
        }
    } emptied{pending_, pendingCount_};
    const bool journalled = journalWritten_;
    journalWritten_ = false;
    if (!accepted) {
        ++failed_;
        if (journalled)
            records::removeFile(journal_); // its file never appeared
        return;
    }
    try {
        PendingReader reader(pendingCount_ > 0 ? pending_ : nullptr);
        rowsAdded_ += SP_RecordDmPrintedBatch(
            master_, dmNo_, [&](std::string& member) { return reader.next(member); }, clock_);
        ++accepted_;
        if (journalled)
            records::removeFile(journal_);
    } catch (const std::exception& e) {
        // The journal stays: the next run records the members of the file.
        journalStuck_ = journalled;
        ++failed_;
        if (onError)
            onError(std::string("印刷済みの記録ができませんでした\n") + e.what());
    }
}

} // namespace tmv::dm
