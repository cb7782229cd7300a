// bench_lzh: builds a realistic system folder of about 56 MB (a customer
// database of 100,000 generated customers with Japanese names and addresses,
// DM and mail history, CP932 mail bodies and send logs), then archives it with
// the suite's LZH encoder (-lh7-) and with `tar cf - | gzip -6`, alternating
// over the rounds (at least 3; the reference goes first in every other one),
// and prints the medians, wall and CPU, with their ratios and the sizes; then
// the encoder held to one core against gzip, and against `pigz -6 -p 4` (a
// parallel gzip on as many threads as the encoder uses), with the machine's load.
// -lh5- is timed once for its size; the -lh7- archive is read back once, then
// unpacked the way the restore does (one decoding, one syncfs) against
// Debian's `lha x`, alternating; last the whole restore of the system folder
// from that archive against `lha x` plus one syncfs.
//
//   bench_lzh [work-folder] [rounds]
//
// Without a work folder a new one under $TMPDIR is used and removed afterwards.

#include "exchange/Backup.h"
#include "platform/codec/Cp932.h"
#include "platform/lzh/Lzh.h"
#include "tools/BenchSupport.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace tools = tmv::tools;

namespace {

// Each pair holds a name and its half-width kana reading. makeCustomer picks the pair as one, so
// that the name and kana columns always agree; a new entry needs both halves.
const std::vector<std::pair<std::string, std::string>> kSurnames = {
    {"佐藤", "ｻﾄｳ"},   {"鈴木", "ｽｽﾞｷ"}, {"高橋", "ﾀｶﾊｼ"},    {"田中", "ﾀﾅｶ"},   {"伊藤", "ｲﾄｳ"},
    {"渡辺", "ﾜﾀﾅﾍﾞ"}, {"山本", "ﾔﾏﾓﾄ"}, {"中村", "ﾅｶﾑﾗ"},    {"小林", "ｺﾊﾞﾔｼ"}, {"加藤", "ｶﾄｳ"},
    {"吉田", "ﾖｼﾀﾞ"},  {"山田", "ﾔﾏﾀﾞ"}, {"佐々木", "ｻｻｷ"},   {"山口", "ﾔﾏｸﾞﾁ"}, {"松本", "ﾏﾂﾓﾄ"},
    {"井上", "ｲﾉｳｴ"},  {"木村", "ｷﾑﾗ"},  {"林", "ﾊﾔｼ"},       {"斎藤", "ｻｲﾄｳ"},  {"清水", "ｼﾐｽﾞ"},
    {"山崎", "ﾔﾏｻﾞｷ"}, {"森", "ﾓﾘ"},     {"池田", "ｲｹﾀﾞ"},    {"橋本", "ﾊｼﾓﾄ"},  {"阿部", "ｱﾍﾞ"},
    {"石川", "ｲｼｶﾜ"},  {"山下", "ﾔﾏｼﾀ"}, {"中島", "ﾅｶｼﾞﾏ"},   {"石井", "ｲｼｲ"},   {"小川", "ｵｶﾞﾜ"},
    {"前田", "ﾏｴﾀﾞ"},  {"岡田", "ｵｶﾀﾞ"}, {"長谷川", "ﾊｾｶﾞﾜ"}, {"藤田", "ﾌｼﾞﾀ"},  {"後藤", "ｺﾞﾄｳ"},
    {"近藤", "ｺﾝﾄﾞｳ"}, {"村上", "ﾑﾗｶﾐ"}, {"遠藤", "ｴﾝﾄﾞｳ"},   {"青木", "ｱｵｷ"},   {"坂本", "ｻｶﾓﾄ"}};
const std::vector<std::pair<std::string, std::string>> kGivenNames = {
    {"太郎", "ﾀﾛｳ"},   {"花子", "ﾊﾅｺ"},   {"一郎", "ｲﾁﾛｳ"}, {"美咲", "ﾐｻｷ"},   {"健太", "ｹﾝﾀ"},
    {"陽子", "ﾖｳｺ"},   {"大輔", "ﾀﾞｲｽｹ"}, {"恵子", "ｹｲｺ"},  {"翔太", "ｼｮｳﾀ"},  {"由美", "ﾕﾐ"},
    {"誠", "ﾏｺﾄ"},     {"優子", "ﾕｳｺ"},   {"拓也", "ﾀｸﾔ"},  {"真由美", "ﾏﾕﾐ"}, {"直樹", "ﾅｵｷ"},
    {"さくら", "ｻｸﾗ"}, {"浩二", "ｺｳｼﾞ"},  {"明美", "ｱｹﾐ"},  {"隆", "ﾀｶｼ"},     {"久美子", "ｸﾐｺ"},
    {"翼", "ﾂﾊﾞｻ"},    {"舞", "ﾏｲ"},      {"修", "ｵｻﾑ"},    {"千尋", "ﾁﾋﾛ"},   {"和也", "ｶｽﾞﾔ"}};
const std::vector<std::string> kPlaces = {
    "東京都新宿区西新宿",         "東京都世田谷区三軒茶屋",     "神奈川県横浜市港北区日吉",
    "神奈川県川崎市中原区小杉町", "埼玉県さいたま市浦和区高砂", "千葉県船橋市本町",
    "大阪府大阪市北区梅田",       "大阪府堺市堺区中瓦町",       "京都府京都市中京区烏丸通",
    "兵庫県神戸市中央区三宮町",   "愛知県名古屋市中区栄",       "福岡県福岡市博多区博多駅前",
    "北海道札幌市中央区北一条西", "宮城県仙台市青葉区一番町",   "広島県広島市中区紙屋町",
    "静岡県静岡市葵区呉服町",     "新潟県新潟市中央区万代",     "岡山県岡山市北区表町",
    "熊本県熊本市中央区上通町",   "沖縄県那覇市久茂地"};
// The three empty entries are weights: pick draws evenly over the eight, so about 3 in 8 addresses
// end without a building name.
const std::vector<std::string> kBuildings = {"",
                                             "",
                                             "",
                                             "コーポ青葉１０１",
                                             "サンハイツ２０３",
                                             "グランドメゾン５０２",
                                             "第２松本ビル３Ｆ",
                                             "ハイツさくら２号室"};
// Weighted in the same way: three of the nine entries are empty, so about a third of the customers
// get no memo.
const std::vector<std::string> kMemos = {"",
                                         "",
                                         "",
                                         "ＤＭ希望",
                                         "誕生日にクーポン送付",
                                         "電話連絡不可",
                                         "メールのみ可",
                                         "ポイントカード再発行済み",
                                         "来店時に要確認"};
const std::vector<std::string> kDomains = {"example.ne.jp", "mail.example.jp",  "docomo.example",
                                           "ezweb.example", "softbank.example", "gmail.example"};

// One seeded stream from which all the generated data is drawn. An extra or a dropped draw
// anywhere shifts everything generated after it, and with it the archive sizes.
class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    // Takes the remainder of a 32-bit draw, so the result lies in 0 to n - 1: a draw of 4294967295
    // with n = 10 gives 5. n must be above zero, as zero would divide by zero. The slight bias
    // towards low values does not matter here.
    int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint32_t>(n)); }
    // The list must not be empty, since its size becomes the divisor in below. The answer is a
    // reference into the list and lives only as long as that list.
    template <typename T> const T& pick(const std::vector<T>& v) {
        return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))];
    }
    std::string digits(int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s.push_back(static_cast<char>('0' + below(10)));
        return s;
    }
    // Answers YYYYMMDD with the year in fromYear to fromYear + years - 1: date(1940, 65) covers
    // 1940 to 2004. Days stop at 28, so that the date exists in every month, February included.
    // The buffer holds exactly eight digits and the closing zero.
    std::string date(int fromYear, int years) {
        char text[9];
        std::snprintf(text, sizeof text, "%04d%02d%02d", fromYear + below(years), 1 + below(12),
                      1 + below(28));
        return text;
    }

private:
    std::mt19937 engine_;
};

// Accepts the three codes that mean success in SQLite: OK from prepare and exec, DONE from a
// finished INSERT, ROW from a step with data. Call it directly after the statement, because
// sqlite3_errmsg describes the latest failed call on the connection.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// A generated customer, kept in memory after the insert so that the send logs and key files can
// refer to numbers that exist in the database. An empty mail means that the customer has no
// address.
struct Customer {
    std::string number, name, kana, zip, address, phone, mail;
};

// The number comes from the index and not from the random stream, so it is unique, as the primary
// key demands: i = 0 gives 0000001 and i = 99999 gives 0100000. The buffer has room for seven
// digits and the closing zero.
Customer makeCustomer(Random& r, int i) {
    Customer c;
    char number[8];
    std::snprintf(number, sizeof number, "%07d", i + 1);
    c.number = number;
    const auto& s = r.pick(kSurnames);
    const auto& g = r.pick(kGivenNames);
    // The name is joined with a full-width space and the kana with an ASCII one, so the two
    // columns use different separators.
    c.name = s.first + "　" + g.first;
    c.kana = s.second + " " + g.second;
    c.zip = r.digits(3) + "-" + r.digits(4);
    c.address = r.pick(kPlaces) + std::to_string(1 + r.below(5)) + "丁目" + std::to_string(1 + r.below(30)) +
                "番" + std::to_string(1 + r.below(20)) + "号" + r.pick(kBuildings);
    c.phone = "0" + r.digits(2) + "-" + r.digits(4) + "-" + r.digits(4);
    // About one customer in three gets no address. The six random digits may repeat, so addresses
    // are not unique and must not serve as a key.
    c.mail = r.below(3) == 0 ? "" : "user" + r.digits(6) + "@" + r.pick(kDomains);
    return c;
}

// Creates the three tables and fills them within a single transaction, appending each customer to
// the list in insertion order. Customer number n therefore stands at index n - 1.
void makeDatabase(const fs::path& file, Random& r, std::vector<Customer>& customers) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create " + file.string());
    // Closes the connection on every way out of the function, including the exceptions thrown by
    // check.
    struct Closer {
        sqlite3* db;
        ~Closer() { sqlite3_close(db); }
    } closer{db};
    // The BEGIN at the end of the schema text opens the transaction that the COMMIT at the end of
    // the function closes. Without it SQLite would commit each of the several hundred thousand
    // inserts on its own.
    check(
        sqlite3_exec(
            db,
            "CREATE TABLE \"M1_お客様マスタ\"(M1KaiBan TEXT PRIMARY KEY, M1KhNamZ TEXT, M1KhNamK TEXT,"
            " M1Seibet TEXT, M1BirthD TEXT, M1YubBan TEXT, M1Jyusyo TEXT, M1TelBan TEXT, M1EmlAdr TEXT,"
            " M1NyuKai TEXT, M1LastRa TEXT, M1Point INTEGER, M1Memo TEXT);"
            "CREATE TABLE \"MB_お客様ＤＭ履歴\"(MBKaiBan TEXT, MBDmBan INTEGER, MBHassoD TEXT, MBKekka TEXT);"
            "CREATE TABLE \"MC_お客様メール履歴\"(MCKaiBan TEXT, MCEmlBan INTEGER, MCSoshinD TEXT,"
            " MCSoshinT TEXT, MCKekka TEXT);"
            "BEGIN;",
            nullptr, nullptr, nullptr),
        db, "schema");
    sqlite3_stmt* m1 = nullptr;
    sqlite3_stmt* mb = nullptr;
    sqlite3_stmt* mc = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO \"M1_お客様マスタ\" VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &m1,
                             nullptr),
          db, "prepare");
    check(sqlite3_prepare_v2(db, "INSERT INTO \"MB_お客様ＤＭ履歴\" VALUES(?,?,?,?)", -1, &mb, nullptr), db,
          "prepare");
    check(sqlite3_prepare_v2(db, "INSERT INTO \"MC_お客様メール履歴\" VALUES(?,?,?,?,?)", -1, &mc, nullptr),
          db, "prepare");
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. That is required, because most
    // callers pass temporary strings such as r.date(...) that are gone before the statement is
    // stepped. Parameter indexes start at 1.
    auto text = [](sqlite3_stmt* st, int i, const std::string& v) {
        sqlite3_bind_text(st, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    };
    for (int i = 0; i < 100000; ++i) {
        Customer c = makeCustomer(r, i);
        text(m1, 1, c.number);
        text(m1, 2, c.name);
        text(m1, 3, c.kana);
        text(m1, 4, r.below(2) ? "1" : "2");
        text(m1, 5, r.date(1940, 65));
        text(m1, 6, c.zip);
        text(m1, 7, c.address);
        text(m1, 8, c.phone);
        text(m1, 9, c.mail);
        text(m1, 10, r.date(1995, 28));
        text(m1, 11, r.date(2015, 9));
        sqlite3_bind_int(m1, 12, r.below(20000));
        text(m1, 13, r.pick(kMemos));
        check(sqlite3_step(m1), db, "insert");
        // A stepped statement must be reset before new values can be bound to it. The reset keeps
        // the old bindings, which is harmless as each pass binds all the parameters again.
        sqlite3_reset(m1);
        // The count is drawn once, when the loop starts: 0 to 3 entries, 1.5 on average, so about
        // 150,000 rows over the 100,000 customers.
        for (int k = r.below(4); k > 0; --k) {
            text(mb, 1, c.number);
            sqlite3_bind_int(mb, 2, 1 + r.below(300));
            text(mb, 3, r.date(2010, 14));
            // below(10) is zero once in ten draws, so about a tenth of the entries carry the
            // second text.
            text(mb, 4, r.below(10) ? "送付済" : "宛先不明");
            check(sqlite3_step(mb), db, "insert");
            sqlite3_reset(mb);
        }
        // Only customers with an address get mail history. The number of random draws per customer
        // varies with this.
        if (!c.mail.empty()) {
            for (int k = r.below(4); k > 0; --k) {
                text(mc, 1, c.number);
                sqlite3_bind_int(mc, 2, 1 + r.below(500));
                text(mc, 3, r.date(2012, 12));
                text(mc, 4, r.digits(6));
                text(mc, 5, r.below(20) ? "ST-OK" : "ST-AE");
                check(sqlite3_step(mc), db, "insert");
                sqlite3_reset(mc);
            }
        }
        // Moved last, since the history rows above still read c.number and c.mail.
        customers.push_back(std::move(c));
    }
    // The statements go before Closer runs: sqlite3_close refuses with SQLITE_BUSY while prepared
    // statements are still open.
    sqlite3_finalize(m1);
    sqlite3_finalize(mb);
    sqlite3_finalize(mc);
    // Must come before the connection closes, or SQLite would roll back all the rows.
    check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
}

// Takes UTF-8 and stores the converted bytes. The texts already carry their own CR LF line ends,
// which binary mode leaves as they are.
void writeCp932(const fs::path& file, const std::string& utf8) {
    std::ofstream out(file, std::ios::binary);
    out << tmv::codec::toCp932(utf8);
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

// Answers the total size of the regular files and adds their count to `files`. The counter is not
// set to zero here, so the caller has to start it at 0.
std::uint64_t folderBytes(const fs::path& folder, std::size_t& files) {
    std::uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) {
            total += e.file_size();
            ++files;
        }
    return total;
}

// Builds the system folder below base; answers its path.
fs::path makeSystemFolder(const fs::path& base) {
    // TMV_SYS is the only thing below TMV_SVR, so tar, given TMV_SVR relative to base, packs the
    // same files as the LZH encoder, given sys with the same base.
    const fs::path sys = base / "TMV_SVR" / "TMV_SYS";
    for (const char* sub : {"DATA", "DMFR", "DMDT", "ELFR", "ELDT", "ELHB", "TMPL", "ELOG", "GLOG", "INI"})
        fs::create_directories(sys / sub);
    // The fixed seed lets runs of the same build produce the same content, so sizes can be
    // compared from run to run. Another compiler may order the draws within one expression
    // differently.
    Random r(20240401);
    std::vector<Customer> customers;
    makeDatabase(sys / "DATA" / "TMV_MST.MDB", r, customers);

    // Mail bodies.
    for (int n = 1; n <= 300; ++n) {
        // The name placeholder stays in the text as it is; nothing here fills it in.
        std::string body = "{氏名}様\r\n\r\nいつも当店をご利用いただき、誠にありがとうございます。\r\n";
        // The bound is drawn again before each pass. A body gets at least 5 sentences and at most
        // 24, because at k = 24 even the highest bound, 5 + 19, ends the loop.
        for (int k = 0; k < 5 + r.below(20); ++k)
            body += "第" + std::to_string(n) + "回のご案内：" + r.pick(kPlaces) + "店にて、" +
                    std::to_string(1 + r.below(12)) + "月" + std::to_string(1 + r.below(28)) +
                    "日より会員様限定セールを開催いたします。ポイント" + std::to_string(2 + r.below(4)) +
                    "倍デーも実施中です。\r\n";
        body += "\r\n※このメールは送信専用です。\r\n配信停止をご希望の方は店頭までお申し付けください。\r\n";
        writeCp932(sys / "ELHB" / ("HN" + std::to_string(n) + ".TXT"), body);
    }
    // Monthly send logs: one line per sent mail.
    int sequence = 0;
    // 48 files of 2,500 lines each. Month 0 is January 2020 and month 47 gives 2020 + 47 / 12 =
    // 2023 and 47 % 12 + 1 = 12, so the last file is ELG202312.TXT.
    for (int month = 0; month < 48; ++month) {
        std::string log;
        const int year = 2020 + month / 12;
        for (int k = 0; k < 2500; ++k) {
            const Customer& c =
                customers[static_cast<std::size_t>(r.below(static_cast<int>(customers.size())))];
            char head[64];
            // The sequence number keeps counting across the files, up to 120,000, while day and
            // time are drawn freely, so the lines are not in time order. The text takes 29
            // characters of the 64.
            std::snprintf(head, sizeof head, "%08d,%04d/%02d/%02d %02d:%02d:%02d,", ++sequence, year,
                          month % 12 + 1, 1 + r.below(28), r.below(24), r.below(60), r.below(60));
            log += head;
            log += (r.below(15) ? "ST-OK               " : "ST-AE               ");
            // A customer without an address gets one made up for this line only, so that the field
            // is never empty; the database is not changed.
            log += "," + c.number + "," + c.name + "," + c.kana + "," + c.zip + "," + c.address + "," +
                   (c.mail.empty() ? "user" + r.digits(6) + "@" + r.pick(kDomains) : c.mail) + "\r\n";
        }
        char name[32];
        std::snprintf(name, sizeof name, "ELG%04d%02d.TXT", year, month % 12 + 1);
        writeCp932(sys / "ELOG" / name, log);
    }
    // Condition and key files of DM numbers: fixed records, mostly blanks.
    for (int n = 1; n <= 200; ++n) {
        // The replacements put in exactly as many characters as they take out, so the record stays
        // at 8,192 bytes. The twenty dates stand 48 bytes apart from offset 16, the last one at 16
        // + 48 * 19 = 928.
        std::string cond(8192, ' ');
        cond.replace(0, 6, "V10YUK");
        for (int k = 0; k < 20; ++k)
            cond.replace(static_cast<std::size_t>(16 + 48 * k), 8, r.date(2000, 20));
        std::ofstream(sys / "DMFR" / ("DM" + std::to_string(n) + ".SYS"), std::ios::binary) << cond;
        std::string keys;
        // Up to 399 records of 48 bytes: 7 for the number, a blank, 8 for the date, 6 for the time
        // and 26 blanks. A draw of 0 leaves an empty file. The limit 100000 must not exceed the
        // number of customers made by makeDatabase, or the index would run past the list.
        for (int k = r.below(400); k > 0; --k)
            keys += customers[static_cast<std::size_t>(r.below(100000))].number + " " + r.date(2010, 14) +
                    "123000" + std::string(26, ' ');
        std::ofstream(sys / "DMDT" / ("DM" + std::to_string(n) + ".DAT"), std::ios::binary) << keys;
    }
    // 4,096 blanks, the length that main reads back as the settings record for the restore.
    std::ofstream(sys / "INI" / "F0SysCmTMV.QXS", std::ios::binary) << std::string(4096, ' ');
    return sys;
}

// Makes one shell word of any path: within single quotes the shell interprets nothing, and a quote
// inside is written by closing, escaping and reopening. For example a'b becomes 'a'\''b'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Everything written to the file system of `folder` reaches the disk.
void syncTree(const fs::path& folder) {
    // syncfs needs an open descriptor and flushes the whole file system it lies on, not just this
    // folder. Unwritten data of other programs on the same file system therefore adds to the time.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0)
        tools::fail("bench_lzh", "syncfs failed");
    ::close(fd);
}

} // namespace

// The stages build on each other: the archive left by the backup runs is the input for reading
// back, unpacking and restoring, and gzipBytes serves again for the -lh5- ratio. Exit codes are 2
// for wrong arguments and 1 for an exception.
int main(int argc, char** argv) {
    // A first argument that is empty or begins with a dash is refused, so a mistyped option does
    // not become a folder name.
    const bool badFolder = argc >= 2 && (argv[1][0] == '-' || argv[1][0] == '\0');
    // atoi answers 0 for text that is not a number, which the lower limit of 3 then rejects.
    const int rounds = argc >= 3 ? std::atoi(argv[2]) : 3;
    if (argc > 3 || badFolder || rounds < 3) {
        std::cerr << "usage: bench_lzh [work folder] [rounds >= 3]\n";
        return 2;
    }
    try {
        const bool temporary = argc < 2;
        const fs::path work = temporary ? tools::benchFolder("bench_lzh") : fs::path(argv[1]);
        fs::create_directories(work);
        const fs::path base = work / "base";
        // Whatever lies under "base" in a work folder given by the user is deleted, so that an
        // earlier run's files do not mix with the new ones.
        fs::remove_all(base);
        std::cout << "building the system folder in " << base << " ..." << std::endl;
        const fs::path sys = makeSystemFolder(base);
        std::size_t files = 0;
        const std::uint64_t bytes = folderBytes(sys, files);
        // Megabytes of 1,000,000 bytes, counted before compression. The MB/s figures below are
        // therefore rates of original data, not of archive bytes.
        const double mb = static_cast<double>(bytes) / 1e6;
        std::printf("system folder: %zu files, %.1f MB\n\n", files, mb);
        tools::printLoad("start");

        // ---- backup: -lh7- against tar | gzip -6 over the same files -------------------
        const fs::path lh7Archive = work / "bench-lh7.lzh";
        const fs::path gzipArchive = work / "bench.tar.gz";
        std::uintmax_t lh7Bytes = 0, gzipBytes = 0;
        // Every run overwrites the same archive, and the size kept is that of the latest run.
        auto product = [&] {
            const auto result = tmv::lzh::archive({sys}, base, lh7Archive, tmv::lzh::Method::Lh7);
            if (!result.ok())
                tools::fail("bench_lzh", result.message());
            lh7Bytes = fs::file_size(lh7Archive);
        };
        const std::string gzipCommand =
            "tar cf - -C " + quoted(base.string()) + " TMV_SVR | gzip -6 > " + quoted(gzipArchive.string());
        auto reference = [&] {
            if (std::system(gzipCommand.c_str()) != 0)
                tools::fail("bench_lzh", "tar | gzip failed");
            gzipBytes = fs::file_size(gzipArchive);
        };
        const tools::Comparison c = tools::alternate(rounds, product, reference);
        // 0.40 is the speed goal printed below turned round: 1 / 2.50.
        tools::printComparison("LZH backup -lh7- against tar cf - | gzip -6", c, rounds, 0.40);
        // Speeds are reference time over product time, so above 1 the encoder is faster: 2 s
        // against gzip's 5 s gives 2.50. A product time of zero prints 0 instead of dividing.
        std::printf("  speed %.2f x gzip's wall, %.2f x its CPU (goal >= 2.50); %.1f MB/s\n",
                    c.product.wall > 0 ? c.reference.wall / c.product.wall : 0,
                    c.product.cpu > 0 ? c.reference.cpu / c.product.cpu : 0, mb / c.product.wall);
        // Sizes are divided the other way round, product over reference, so here a value below 1
        // is the better one.
        std::printf("  size  %ju against %ju bytes: %.3f (goal <= 0.970)\n\n", lh7Bytes, gzipBytes,
                    static_cast<double>(lh7Bytes) / static_cast<double>(gzipBytes));

        // The speed above comes from up to four threads, gzip has one: the
        // same encoder held to one processor (a child bound to the first CPU
        // this process may use) against gzip, and the encoder as it runs
        // against a parallel gzip on four threads.
        auto productOneCore = [&] {
            // The binding is done in the child, so the later stages in this process keep all their
            // processors.
            const tools::Figure f = tools::inChild([&] {
                cpu_set_t mine, one;
                CPU_ZERO(&one);
                // If the allowed set cannot be read, `one` stays empty; the kernel refuses an
                // empty set, and the child ends with 1 before archiving.
                if (sched_getaffinity(0, sizeof mine, &mine) == 0)
                    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                        if (CPU_ISSET(cpu, &mine)) {
                            CPU_SET(cpu, &one);
                            break;
                        }
                // Has to come before the archive call: on Linux a new thread inherits the mask of
                // the thread that starts it, which keeps the encoder's threads on the one
                // processor too.
                if (sched_setaffinity(0, sizeof one, &one) != 0)
                    return 1;
                return tmv::lzh::archive({sys}, base, lh7Archive, tmv::lzh::Method::Lh7).ok() ? 0 : 1;
            });
            return tools::Timing{f.seconds, f.cpuSeconds};
        };
        const tools::Comparison single = tools::alternate(rounds, productOneCore, reference);
        tools::printComparison("LZH backup -lh7- held to one core against tar cf - | gzip -6", single, rounds, 1.0);
        std::printf("  speed on one core %.2f x gzip's wall (beside %.2f x on up to four threads)\n\n",
                    single.product.wall > 0 ? single.reference.wall / single.product.wall : 0,
                    c.product.wall > 0 ? c.reference.wall / c.product.wall : 0);
        if (fs::exists("/usr/bin/pigz")) {
            const fs::path pigzArchive = work / "bench-pigz.tar.gz";
            const std::string pigzCommand = "tar cf - -C " + quoted(base.string()) + " TMV_SVR | /usr/bin/pigz -6 -p 4 > " +
                                            quoted(pigzArchive.string());
            std::uintmax_t pigzBytes = 0;
            auto pigz = [&] {
                if (std::system(pigzCommand.c_str()) != 0)
                    tools::fail("bench_lzh", "tar | pigz failed");
                pigzBytes = fs::file_size(pigzArchive);
            };
            // Runs the product afresh next to pigz rather than reusing the gzip rounds, so both
            // sides are measured under the same load.
            const tools::Comparison parallel = tools::alternate(rounds, product, pigz);
            tools::printComparison("LZH backup -lh7- (up to four threads) against tar cf - | pigz -6 -p 4", parallel,
                                   rounds, 1.0);
            std::printf("  size  %ju against %ju bytes: %.3f\n\n", lh7Bytes, pigzBytes,
                        static_cast<double>(lh7Bytes) / static_cast<double>(pigzBytes));
            fs::remove(pigzArchive);
        } else {
            std::printf("(pigz not installed: apt-get install pigz for the comparison with a parallel gzip)\n\n");
        }

        // ---- -lh5- (8 KiB window), once, for its size ---------------------------------
        const fs::path lh5Archive = work / "bench-lh5.lzh";
        // A single run, so its time is only a rough figure beside the medians above; the size does
        // not depend on the timing.
        const tools::Timing lh5 = tools::timed([&] {
            const auto result = tmv::lzh::archive({sys}, base, lh5Archive, tmv::lzh::Method::Lh5);
            if (!result.ok())
                tools::fail("bench_lzh", result.message());
        });
        std::printf("-lh5- once: %.3f s (CPU %.3f s), size %.3f of gzip's\n\n", lh5.wall, lh5.cpu,
                    static_cast<double>(fs::file_size(lh5Archive)) / static_cast<double>(gzipBytes));
        fs::remove(lh5Archive);

        // ---- read back ----------------------------------------------------------------
        for (const fs::path& archive : {lh7Archive}) {
            // Declared outside the lambda so that the outcome is still there after the timing. A
            // failed test is printed in the line and does not end the program.
            tmv::lzh::Result tested = tmv::lzh::Result::success();
            const tools::Timing t = tools::timed([&] { tested = tmv::lzh::test(archive); });
            std::printf("read back %s: %.3f s (CPU %.3f s), %.1f MB/s (test: %s)\n",
                        archive.filename().c_str(), t.wall, t.cpu, mb / t.wall,
                        tested.ok() ? "OK" : tested.message().c_str());
        }

        // ---- unpacking as the restore does, against `lha x` -------------------------------
        // One decoding into a fresh folder (files not synced one by one), then
        // one syncfs, against `lha xqw=`; alternating, medians.
        std::vector<double> syncs;
        // Clearing the folder lies outside the timing. The sync is timed separately into `syncs`,
        // so the comparison sets unpacking without a sync against `lha x` without one.
        auto restoreUnpack = [&] {
            const fs::path dest = work / "unpack-ours";
            fs::remove_all(dest);
            tmv::lzh::ExtractOptions options;
            options.checkFirst = false;
            options.durable = false;
            const tools::Timing t = tools::timed([&] {
                const auto result = tmv::lzh::extract(lh7Archive, dest, options);
                if (!result.ok())
                    tools::fail("bench_lzh", result.message());
            });
            syncs.push_back(tools::timed([&] { syncTree(dest); }).wall);
            return t;
        };
        // `lha x` into a fresh folder, then with `sync` one syncfs of it.
        auto lha = [&](bool sync) {
            const fs::path dest = work / "unpack-lha";
            fs::remove_all(dest);
            fs::create_directories(dest);
            const std::string cmd = "lha xqw=" + quoted(dest.string()) + " " + quoted(lh7Archive.string());
            // Here the sync, when asked for, counts within the measured time, unlike in
            // restoreUnpack, because the whole restore it is compared with also includes its sync.
            return tools::timed([&] {
                if (std::system(cmd.c_str()) != 0)
                    tools::fail("bench_lzh", "lha x failed");
                if (sync)
                    syncTree(dest);
            });
        };
        auto lhaUnpack = [&] { return lha(false); };
        const tools::Comparison unpack = tools::alternate(rounds, restoreUnpack, lhaUnpack);
        tools::printComparison("unpacking -lh7- as the restore does against lha x", unpack, rounds, 1.0);
        std::printf("  plus one syncfs of the restored tree: %.3f s\n\n", tools::median(syncs));

        // ---- the whole restore against lha x plus one syncfs ----------------------------
        // restoreArchive() on the system folder (locks, header check, one
        // decoding into a staging folder, the databases' check, the tree
        // completed and synced once, the swap), the old tree removed after
        // the timing; against `lha x` into a fresh folder followed by one
        // syncfs of it.
        const fs::path workDb = work / "local" / "TMV_TRN.MDB";
        // Only the folder is made; no work database is put there.
        fs::create_directories(workDb.parent_path());
        const fs::path settingsFile = sys / "INI" / "F0SysCmTMV.QXS";
        std::string settingsRecord;
        {
            // Read before the first restore, since the restores replace the tree this file lies
            // in. The string is filled with blanks first, so a shorter file would leave blanks at
            // the end of the 4,096 bytes.
            std::ifstream in(settingsFile, std::ios::binary);
            settingsRecord.assign(4096, ' ');
            in.read(settingsRecord.data(), 4096);
        }
        // Each round restores over the tree left by the round before. The leftovers are cleared
        // after the clock has stopped, so the next round starts without them.
        auto wholeRestore = [&] {
            tmv::exchange::RestoreOutcome r;
            const tools::Timing t = tools::timed([&] {
                r = tmv::exchange::restoreArchive({sys, workDb, lh7Archive, settingsFile, settingsRecord});
            });
            if (r.status != tmv::exchange::RestoreStatus::Done)
                tools::fail("bench_lzh", r.message);
            tmv::exchange::discardRestoreLeftovers(sys);
            return t;
        };
        auto lhaAndSync = [&] { return lha(true); };
        const tools::Comparison restore = tools::alternate(rounds, wholeRestore, lhaAndSync);
        tools::printComparison("the whole restore against lha x plus one syncfs", restore, rounds, 1.0);
        // The archives can go only now, as the stages above read them. In a folder given by the
        // user, "base" and "local" stay behind; only a temporary work folder is removed whole.
        fs::remove_all(work / "unpack-ours");
        fs::remove_all(work / "unpack-lha");
        fs::remove(lh7Archive);
        fs::remove(gzipArchive);
        if (temporary)
            fs::remove_all(work);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "bench_lzh: " << e.what() << "\n";
        return 1;
    }
}
