#include "platform/db/Database.h"
#include "platform/db/CheckedOpen.h"
#include "platform/db/ReadAhead.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/codec/Cp932.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace tmv::db {
namespace {

constexpr int kBusyTimeoutMs = 10000;
constexpr std::string_view kCheckFailed = "CHECK constraint failed: ";

// SQLite's message for a failed CHECK is "CHECK constraint failed: <name>";
// earlier builds named their width CHECKs "<column>/<width>". Answers the
// column and width of such a constraint, or false.
bool parseWidthConstraint(std::string_view message, std::string& column, int& width) {
    auto at = message.find(kCheckFailed);
    if (at == std::string_view::npos)
        return false;
    std::string_view name = message.substr(at + kCheckFailed.size());
    auto slash = name.rfind('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == name.size())
        return false;
    int w = 0;
    for (char c : name.substr(slash + 1)) {
        if (c < '0' || c > '9')
            return false;
        w = w * 10 + (c - '0');
        if (w > 100000000)
            return false;
    }
    column = std::string(name.substr(0, slash));
    width = w;
    return true;
}

// The last field rule that refused a value on this thread: the check
// function records it before it fails the statement, errorFrom picks it up.
struct FieldViolation {
    std::string message;
    DbError::FieldFault fault = DbError::FieldFault::None;
    std::string label;
    int width = 0;
    std::string character;
};
thread_local FieldViolation lastViolation;

constexpr std::string_view kBusyText =
    "データベースが他のパソコンまたはプログラムで使用中のため、処理できませんでした。\n"
    "しばらく待ってから、もう一度実行してください。";

// What went wrong, in Japanese, by SQLite's result code. SQLite's own text
// names tables, columns and statements in English: it is kept as the detail.
std::string userText(int code) {
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return std::string(kBusyText);
    case SQLITE_READONLY:
        return "データベースに書き込めませんでした（読み取り専用になっています）。\n"
               "プログラムを終了して起動し直してください。直らないときはファイルの権限を確かめてください。";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return "データベースファイルが壊れているか、データベースではありません。";
    case SQLITE_FULL:
        return "ディスクの空きが足りないため、データベースに書き込めませんでした。";
    case SQLITE_IOERR:
        return "データベースファイルの読み書きでエラーが発生しました。";
    case SQLITE_CANTOPEN:
        if (code == SQLITE_CANTOPEN_SYMLINK)
            return "データベースファイルがシンボリックリンクです。リンクを通しては開きません。";
        return "データベースファイルを開けませんでした。";
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "データベースを操作する権限がありません。";
    case SQLITE_CONSTRAINT:
        return "同じキーのデータがあるか必要な項目が空のため、データベースに書き込めませんでした。";
    case SQLITE_NOMEM:
        return "メモリが足りないため、データベースを処理できませんでした。";
    case SQLITE_TOOBIG:
        return "データが大きすぎるため、データベースに書き込めませんでした。";
    default:
        return "データベースの処理中にエラーが発生しました（コード " + std::to_string(code & 0xff) + "）。";
    }
}

DbError errorFrom(sqlite3* db, int code, std::string_view context) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    if ((code & 0xff) == SQLITE_CONSTRAINT) {
        if (lastViolation.fault != DbError::FieldFault::None && message == lastViolation.message) {
            FieldViolation v = std::move(lastViolation);
            lastViolation = {};
            return v.fault == DbError::FieldFault::TooLong ? DbError::tooLong(v.label, v.width)
                                                           : DbError::notCp932(v.label, v.character);
        }
        // Databases made by earlier builds until they are upgraded: a width
        // CHECK named "<column>/<width>".
        std::string column;
        int width = 0;
        if (parseWidthConstraint(message, column, width))
            return DbError::tooLong(column, width);
    }
    std::string detail = message;
    if (!context.empty()) {
        detail += " (";
        detail += context;
        detail += ")";
    }
    // A file of SQLite's own (a journal) that is a link, a FIFO or a folder:
    // named, with what is wrong with it.
    if (std::string refused = takeOpenRefusal(); !refused.empty())
        return DbError(std::string(kRefusedFileText) + refused, code, std::move(detail));
    return DbError(userText(code), code, std::move(detail));
}

int lastCode(sqlite3* db, int fallback) {
    int code = db ? sqlite3_extended_errcode(db) : fallback;
    return code == SQLITE_OK ? fallback : code;
}

// tmv_cp932_width(x): the width of x in CP932 bytes; NULL for NULL.
void cp932WidthFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    if (sqlite3_value_type(argv[0]) == SQLITE_BLOB) {
        sqlite3_result_int64(context, sqlite3_value_bytes(argv[0]));
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    int bytes = sqlite3_value_bytes(argv[0]);
    try {
        auto width = codec::byteWidth(std::string_view(text ? text : "", static_cast<std::size_t>(bytes)));
        sqlite3_result_int64(context, static_cast<sqlite3_int64>(width));
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

// tmv_field_check(value, width, label, value, width, label, ...): NULL when
// every value keeps its field rule (Null, or a text writable in CP932 of at
// most `width` bytes; width 0 = any length); otherwise records the first
// violation and fails the statement with its Japanese message as a CHECK
// constraint error. One call checks a whole row (up to kChecksPerCall fields).
constexpr int kChecksPerCall = 40;

// The function's user data on a connection whose texts are UTF-8 (the
// suite's files always are): a text is then read as the bytes it holds,
// which spares SQLite a terminated copy of every value of every row.
char textsAreUtf8 = 1;

std::string_view argumentText(sqlite3_context* context, sqlite3_value* value) {
    if (sqlite3_user_data(context) == &textsAreUtf8) {
        const int bytes = sqlite3_value_bytes(value);
        const auto* data = static_cast<const char*>(sqlite3_value_blob(value));
        return {data ? data : "", static_cast<std::size_t>(bytes)};
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return {text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

void fieldCheckFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    sqlite3_result_null(context);
    for (int i = 0; i + 2 < argc; i += 3) {
        sqlite3_value* value = argv[i];
        const int type = sqlite3_value_type(value);
        if (type == SQLITE_NULL)
            continue;
        const int width = sqlite3_value_int(argv[i + 1]);
        FieldViolation v;
        std::size_t bytes = 0;
        if (type == SQLITE_BLOB) {
            bytes = static_cast<std::size_t>(sqlite3_value_bytes(value));
        } else {
            const std::string_view view = argumentText(context, value);
            if (!codec::representable(view)) {
                v.fault = DbError::FieldFault::NotCp932;
                v.character = codec::firstUnrepresentable(view);
            } else if (width > 0) {
                bytes = codec::byteWidth(view);
            }
        }
        if (v.fault == DbError::FieldFault::None) {
            if (width <= 0 || bytes <= static_cast<std::size_t>(width))
                continue;
            v.fault = DbError::FieldFault::TooLong;
        }
        const auto* label = reinterpret_cast<const char*>(sqlite3_value_text(argv[i + 2]));
        v.label = label ? label : "";
        v.width = width;
        const DbError error = v.fault == DbError::FieldFault::TooLong
                                  ? DbError::tooLong(v.label, width)
                                  : DbError::notCp932(v.label, v.character);
        v.message = error.what();
        lastViolation = v;
        sqlite3_result_error(context, lastViolation.message.c_str(), -1);
        sqlite3_result_error_code(context, SQLITE_CONSTRAINT_CHECK);
        return;
    }
}

thread_local BusyObserverSlot busyObserver;

bool onlyBlanksOrSemicolons(const char* tail, const char* end) {
    for (const char* p = tail; p && p < end && *p; ++p) {
        char c = *p;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ';')
            return false;
    }
    return true;
}

std::atomic<unsigned> savepointCounter{0};

// The prefix of the temporary triggers that hold the checks of one schema.
std::string rulePrefix(std::string_view schema) {
    return "tmv_rule_" + std::string(schema) + "_";
}

// Those triggers as the connection has them now: name and CREATE text.
std::vector<std::pair<std::string, std::string>> fieldChecks(Database& db, std::string_view schema) {
    const std::string prefix = rulePrefix(schema);
    std::vector<std::pair<std::string, std::string>> checks;
    auto list =
        db.prepare("SELECT name, sql FROM temp.sqlite_master WHERE type = 'trigger' AND substr(name, 1, ?) = ?");
    list.bind(1, static_cast<std::int64_t>(prefix.size())).bind(2, prefix);
    while (list.step())
        checks.emplace_back(list.text(0), list.text(1));
    return checks;
}

} // namespace

// The field checks of a connection that are still to be made. Making them
// (two temporary triggers a ruled table) costs 3-6 ms a schema, nearly all of
// it SQLite parsing the trigger texts, and most connections never write some
// of their schemas (a work database reads the master through its attachment).
// So open() and attach() only name their schema here, and the checks are made
// just before the first statement that writes it is handed out: an authorizer
// that SQLite calls while it prepares a statement sees every table the
// statement inserts into or updates, those of the triggers it fires included.
//
// Checks made inside a transaction go with its rollback (the temporary schema
// is part of the transaction): the rollback hook, or the rollback of a
// Transaction's savepoint, names their schemas again, and they are made anew
// before the next statement that writes them is prepared or stepped. A
// statement remembers the ruled schemas it writes, so that one prepared before
// such a rollback is covered too (SQLite prepares it again by itself).
struct FieldRuleState {
    Database* owner = nullptr;
    std::vector<std::string> ruled;   // schemas whose writes are checked
    std::vector<std::string> pending; // ruled schemas whose checks are not made yet
    // Checks made inside the open transaction: schema and savepoint depth.
    std::vector<std::pair<std::string, int>> madeInTransaction;
    int savepoints = 0;
    bool applying = false;
    std::vector<std::string> writes; // the ruled schemas the statement being prepared writes
};

namespace {

// Schema names, as SQLite compares them.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(a.size())) == 0;
}

bool holdsName(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return sameName(n, name); });
}

void dropName(std::vector<std::string>& names, std::string_view name) {
    names.erase(std::remove_if(names.begin(), names.end(), [&](const std::string& n) { return sameName(n, name); }),
                names.end());
}

int ruleAuthorizer(void* data, int action, const char* table, const char*, const char* schema, const char*) {
    auto* state = static_cast<FieldRuleState*>(data);
    if (state->applying || (action != SQLITE_INSERT && action != SQLITE_UPDATE) || !table || !schema ||
        sqlite3_strnicmp(table, "sqlite_", 7) == 0)
        return SQLITE_OK;
    if (holdsName(state->ruled, schema) && !holdsName(state->writes, schema))
        state->writes.emplace_back(schema);
    return SQLITE_OK;
}

void ruleRollback(void* data) {
    auto* state = static_cast<FieldRuleState*>(data);
    for (const auto& [schema, depth] : state->madeInTransaction)
        if (!holdsName(state->pending, schema))
            state->pending.push_back(schema);
    state->madeInTransaction.clear();
    state->savepoints = 0;
}

} // namespace

// ---------------------------------------------------------------- DbError

bool DbError::busy() const {
    int primary = code_ & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool DbError::constraint() const {
    return (code_ & 0xff) == SQLITE_CONSTRAINT;
}

DbError DbError::tooLong(const std::string& label, int width) {
    DbError error("「" + label + "」が長すぎます（" + std::to_string(width) + "バイトまで）",
                  SQLITE_CONSTRAINT_CHECK);
    error.fault_ = FieldFault::TooLong;
    error.column_ = label;
    error.width_ = width;
    return error;
}

DbError DbError::notCp932(const std::string& label, const std::string& character) {
    std::string text = "「" + label + "」に使えない文字があります";
    if (!character.empty())
        text += "（" + character + "）";
    DbError error(text, SQLITE_CONSTRAINT_CHECK);
    error.fault_ = FieldFault::NotCp932;
    error.column_ = label;
    return error;
}

BusyObserverSlot setBusyObserver(BusyObserverSlot slot) {
    return std::exchange(busyObserver, slot);
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)),
      rules_(std::move(other.rules_)), writes_(std::move(other.writes_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_)
            sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
        rules_ = std::move(other.rules_);
        writes_ = std::move(other.writes_);
    }
    return *this;
}

Statement::~Statement() {
    if (stmt_)
        sqlite3_finalize(stmt_);
}

namespace {
void checkBind(sqlite3* db, int rc, int index) {
    if (rc != SQLITE_OK)
        throw errorFrom(db, rc, "parameter " + std::to_string(index));
}
} // namespace

Statement& Statement::bind(int index, std::int64_t value) {
    checkBind(db_, sqlite3_bind_int64(stmt_, index, value), index);
    return *this;
}

Statement& Statement::bind(int index, double value) {
    checkBind(db_, sqlite3_bind_double(stmt_, index, value), index);
    return *this;
}

namespace {
// SQLITE_TRANSIENT: SQLite copies the text; SQLITE_STATIC: it reads the caller's.
int bindText(sqlite3_stmt* stmt, int index, std::string_view text, sqlite3_destructor_type lifetime) {
    return sqlite3_bind_text64(stmt, index, text.data() ? text.data() : "", text.size(), lifetime, SQLITE_UTF8);
}
} // namespace

Statement& Statement::bind(int index, std::string_view text) {
    checkBind(db_, bindText(stmt_, index, text, SQLITE_TRANSIENT), index);
    return *this;
}

Statement& Statement::bindView(int index, std::string_view text) {
    checkBind(db_, bindText(stmt_, index, text, SQLITE_STATIC), index);
    return *this;
}

Statement& Statement::bind(int index, const Value& value) {
    if (std::holds_alternative<std::monostate>(value))
        return bindNull(index);
    if (const auto* i = std::get_if<std::int64_t>(&value))
        return bind(index, *i);
    if (const auto* d = std::get_if<double>(&value))
        return bind(index, *d);
    return bind(index, std::string_view(std::get<std::string>(value)));
}

Statement& Statement::bindNull(int index) {
    checkBind(db_, sqlite3_bind_null(stmt_, index), index);
    return *this;
}

Statement& Statement::bindAll(std::initializer_list<Value> values) {
    int index = 1;
    for (const auto& v : values)
        bind(index++, v);
    return *this;
}

Statement& Statement::bindAll(const std::vector<Value>& values) {
    int index = 1;
    for (const auto& v : values)
        bind(index++, v);
    return *this;
}

void Statement::makeMissingChecks() {
    if (rules_->owner && !rules_->applying)
        rules_->owner->makeDeferredChecks(writes_);
}

bool Statement::step() {
    if (!writes_.empty() && !rules_->pending.empty())
        makeMissingChecks();
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    DbError error = errorFrom(db_, lastCode(db_, rc), sqlite3_sql(stmt_) ? sqlite3_sql(stmt_) : "");
    sqlite3_reset(stmt_);
    throw error;
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
}

void Statement::clearBindings() {
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const {
    return sqlite3_column_count(stmt_);
}

std::string Statement::columnName(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return name ? name : "";
}

int Statement::columnIndex(std::string_view name) const {
    int count = columnCount();
    for (int i = 0; i < count; ++i) {
        const char* n = sqlite3_column_name(stmt_, i);
        if (n && std::string_view(n).size() == name.size() &&
            sqlite3_strnicmp(n, name.data(), static_cast<int>(name.size())) == 0)
            return i;
    }
    return -1;
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::string Statement::text(int column) const {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!t)
        return {};
    return std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::int64_t Statement::int64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

Value Statement::value(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
        return int64(column);
    case SQLITE_FLOAT:
        return real(column);
    case SQLITE_NULL:
        return std::monostate{};
    case SQLITE_BLOB: {
        const auto* b = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
        return std::string(b ? b : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }
    default:
        return text(column);
    }
}

// ---------------------------------------------------------------- Database

// The busy wait of one connection: SQLite calls `handle` each time a lock it
// needs is held by another connection, until it answers 0 (give up).
struct Database::Busy {
    int timeoutMs = kBusyTimeoutMs;
    std::chrono::steady_clock::time_point start;

    static int handle(void* self, int count) {
        auto* busy = static_cast<Busy*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (count == 0)
            busy->start = now;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - busy->start).count();
        if (waited >= busy->timeoutMs)
            return 0;
        if (busyObserver.observer)
            busyObserver.observer(busyObserver.context, static_cast<int>(waited));
        static constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50};
        const int step = count < static_cast<int>(std::size(kSteps)) ? kSteps[count] : 50;
        const auto left = busy->timeoutMs - waited;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(step, left)));
        return 1;
    }
};

Database::Database() = default;

Database::Database(sqlite3* db, std::filesystem::path path)
    : db_(db), path_(std::move(path)), busy_(std::make_unique<Busy>()) {}

Database Database::open(const std::filesystem::path& file, Mode mode) {
    int flags = 0;
    switch (mode) {
    case Mode::ReadWrite:
        flags = SQLITE_OPEN_READWRITE;
        break;
    case Mode::ReadWriteCreate:
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case Mode::ReadOnly:
        flags = SQLITE_OPEN_READONLY;
        break;
    }
    // The folders on the way are walked part by part without following a
    // link, and the file itself must be a regular file (SQLite refuses a link
    // in its place or in its journal's with SQLITE_OPEN_NOFOLLOW), so a link
    // planted in a shared folder never leads the database elsewhere.
    {
        std::string name;
        const int dir = records::openFolderOf(file, name);
        if (dir < 0) {
            const int error = errno;
            if (error == ELOOP || error == ENOTDIR)
                throw DbError(records::fileErrorText(file.parent_path(), error), SQLITE_CANTOPEN,
                              "cannot open database " + file.string() + ": a folder on the way is a link");
        } else {
            struct stat st {};
            const bool present = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (mode == Mode::ReadWriteCreate && !present) {
                // A new database file gets the suite's permissions (its journals
                // take the same); SQLite would make it readable by everybody.
                const int fd = records::openOrCreateAt(dir, name, O_WRONLY);
                if (fd >= 0)
                    ::close(fd);
            }
            ::close(dir);
            if (present && !S_ISREG(st.st_mode))
                throw DbError(records::fileErrorText(file, S_ISLNK(st.st_mode) ? ELOOP : EISDIR),
                              S_ISLNK(st.st_mode) ? SQLITE_CANTOPEN_SYMLINK : SQLITE_CANTOPEN,
                              "cannot open database " + file.string() + ": not a regular file");
        }
    }
    sqlite3* raw = nullptr;
    // Through the read-ahead VFS (the unix VFS itself until a ReadAhead is
    // alive on the connection; the default VFS when it is not there).
    // Without the connection's own mutex (SQLite's global ones stay): SQLite
    // takes it on every call, a few per cent of a long list's run. No
    // connection is ever used by two threads at once: the threads of the
    // suite either touch no database (the program-start reaper, the xlsx and
    // lzh packers, the restore's clean-up) or open, use and close their own
    // connections (the restore's check of the staged databases), or open them
    // for the thread that waits for them and only hand them over when the
    // opening has ended (the condition-source hosts). A new thread that
    // shares a connection must hold its own lock around every use.
    int rc = sqlite3_open_v2(file.c_str(), &raw, flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                             readAheadVfsName());
    if (rc != SQLITE_OK) {
        std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        int code = raw ? sqlite3_extended_errcode(raw) : rc;
        sqlite3_close_v2(raw);
        const std::string refused = takeOpenRefusal();
        throw DbError(refused.empty() ? userText(code) : std::string(kRefusedFileText) + refused, code,
                      "cannot open database " + file.string() + ": " + message);
    }
    Database db(raw, file);
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_handler(raw, &Busy::handle, db.busy_.get());
    // Kept for master databases made by earlier builds, whose width CHECKs
    // call it until the start screen upgrades them.
    rc = sqlite3_create_function_v2(raw, "tmv_cp932_width", 1,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    &cp932WidthFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw errorFrom(raw, rc, "functions");
    try {
        // Reading the schema fails at once on a file that is not a database.
        db.scalar("SELECT count(*) FROM sqlite_master");
        // Attached files share the encoding of the main one.
        const auto encoding = db.scalar("PRAGMA encoding");
        const bool utf8 = encoding && std::holds_alternative<std::string>(*encoding) &&
                          std::get<std::string>(*encoding) == "UTF-8";
        rc = sqlite3_create_function_v2(raw, "tmv_field_check", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                        utf8 ? &textsAreUtf8 : nullptr, &fieldCheckFunction, nullptr, nullptr,
                                        nullptr);
        if (rc != SQLITE_OK)
            throw errorFrom(raw, rc, "functions");
        if (mode != Mode::ReadOnly) {
            db.exec("PRAGMA journal_mode=DELETE");
            db.deferFieldRules("main");
        }
    } catch (const DbError& e) {
        throw DbError(e.what(), e.code(), "cannot open database " + file.string() + ": " + e.detail());
    }
    return db;
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), path_(std::move(other.path_)), busy_(std::move(other.busy_)),
      rules_(std::move(other.rules_)) {
    if (rules_)
        rules_->owner = this;
}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        path_ = std::move(other.path_);
        busy_ = std::move(other.busy_);
        rules_ = std::move(other.rules_);
        if (rules_)
            rules_->owner = this;
    }
    return *this;
}

Database::~Database() {
    close();
}

void Database::close() {
    if (db_) {
        // Statements that outlive the connection make no checks any more.
        if (rules_)
            rules_->owner = nullptr;
        // close_v2 waits for statements that are still alive to be finalized.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void Database::exec(std::string_view sql) {
    if (!db_)
        throw DbError("データベースが開かれていません。", SQLITE_MISUSE, "database is not open");
    std::string text(sql);
    if (!rules_ || rules_->pending.empty() || rules_->applying) {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
        if (err)
            sqlite3_free(err);
        if (rc != SQLITE_OK)
            throw errorFrom(db_, lastCode(db_, rc), sql);
        return;
    }
    // Statement by statement while checks are still to be made, so that one
    // that writes their schema gets them first.
    const char* next = text.c_str();
    const char* const end = next + text.size();
    while (next < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        int rc = prepareChecked(next, static_cast<int>(end - next), &stmt, &tail, nullptr);
        if (rc != SQLITE_OK) {
            if (stmt)
                sqlite3_finalize(stmt);
            throw errorFrom(db_, lastCode(db_, rc), sql);
        }
        next = tail ? tail : end;
        if (!stmt)
            continue; // blanks or a comment
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            DbError error = errorFrom(db_, lastCode(db_, rc), sql);
            sqlite3_finalize(stmt);
            throw error;
        }
        sqlite3_finalize(stmt);
    }
}

int Database::prepareChecked(const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail,
                             std::vector<std::string>* writes) {
    FieldRuleState* state = rules_.get();
    if (!state)
        return sqlite3_prepare_v2(db_, sql, bytes, stmt, tail);
    // Checks made in a transaction that has ended since were committed with
    // it (a rollback has named their schemas again through the hook).
    if (sqlite3_get_autocommit(db_)) {
        state->madeInTransaction.clear();
        state->savepoints = 0;
    }
    state->writes.clear();
    int rc = sqlite3_prepare_v2(db_, sql, bytes, stmt, tail);
    if (rc == SQLITE_OK && !state->applying) {
        bool missing = false;
        for (const auto& schema : state->writes)
            missing = missing || holdsName(state->pending, schema);
        if (missing) {
            // The checks become part of the statement only when it is
            // prepared after them.
            sqlite3_finalize(*stmt);
            *stmt = nullptr;
            const std::vector<std::string> schemas = state->writes;
            makeDeferredChecks(schemas);
            state->writes.clear();
            rc = sqlite3_prepare_v2(db_, sql, bytes, stmt, tail);
        }
    }
    if (writes)
        *writes = state->writes;
    return rc;
}

Statement Database::prepare(std::string_view sql) {
    if (!db_)
        throw DbError("データベースが開かれていません。", SQLITE_MISUSE, "database is not open");
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    std::vector<std::string> writes;
    int rc = prepareChecked(sql.data(), static_cast<int>(sql.size()), &stmt, &tail, &writes);
    if (rc != SQLITE_OK) {
        if (stmt)
            sqlite3_finalize(stmt);
        throw errorFrom(db_, lastCode(db_, rc), sql);
    }
    Statement statement(db_, stmt);
    if (!writes.empty()) {
        statement.rules_ = rules_;
        statement.writes_ = std::move(writes);
    }
    if (!stmt)
        throw DbError(userText(SQLITE_MISUSE), SQLITE_MISUSE, "empty SQL statement");
    if (!onlyBlanksOrSemicolons(tail, sql.data() + sql.size()))
        throw DbError(userText(SQLITE_MISUSE), SQLITE_MISUSE,
                      "more than one SQL statement in one prepare (" + std::string(sql) + ")");
    return statement;
}

std::int64_t Database::execute(std::string_view sql, std::initializer_list<Value> params) {
    auto statement = prepare(sql);
    statement.bindAll(params);
    statement.run();
    return changes();
}

std::int64_t Database::execute(std::string_view sql, const std::vector<Value>& params) {
    auto statement = prepare(sql);
    statement.bindAll(params);
    statement.run();
    return changes();
}

std::optional<Value> Database::scalar(std::string_view sql, std::initializer_list<Value> params) {
    auto statement = prepare(sql);
    statement.bindAll(params);
    if (!statement.step())
        return std::nullopt;
    return statement.value(0);
}

std::optional<Value> Database::scalar(std::string_view sql, const std::vector<Value>& params) {
    auto statement = prepare(sql);
    statement.bindAll(params);
    if (!statement.step())
        return std::nullopt;
    return statement.value(0);
}

std::int64_t Database::changes() const {
    return db_ ? sqlite3_changes64(db_) : 0;
}

std::int64_t Database::lastInsertRowId() const {
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

bool Database::inTransaction() const {
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

void Database::attach(const std::filesystem::path& file, std::string_view schema) {
    // Walked without links, a regular file only; the ATTACH itself takes the
    // connection's SQLITE_OPEN_NOFOLLOW.
    {
        const int fd = records::openRegular(file, O_RDONLY);
        if (fd < 0) {
            const int error = errno;
            if (error == ENOENT)
                throw DbError("データベースファイルが見つかりません。", SQLITE_CANTOPEN,
                              "cannot attach database " + file.string() + ": no such file");
            throw DbError(records::fileErrorText(file, error), SQLITE_CANTOPEN,
                          "cannot attach database " + file.string() + ": not a regular file");
        }
        ::close(fd);
    }
    try {
        execute("ATTACH DATABASE ? AS " + quoteIdentifier(schema), {file.string()});
        // The attached file has just been read: a file that is not a database fails here.
        scalar("SELECT count(*) FROM " + quoteIdentifier(schema) + ".sqlite_master");
    } catch (const DbError& e) {
        if (schemaAttached(schema))
            detach(schema);
        throw DbError(e.what(), e.code(), "cannot attach database " + file.string() + ": " + e.detail());
    }
    try {
        exec("PRAGMA " + quoteIdentifier(schema) + ".journal_mode=DELETE");
    } catch (const DbError&) {
        // A read-only file keeps its mode.
    }
    deferFieldRules(schema);
}

void Database::detach(std::string_view schema) {
    // The checks of the schema would stay behind, bound to no table, and
    // pass for current on the next attach: they go with it.
    for (const auto& check : fieldChecks(*this, schema))
        exec("DROP TRIGGER IF EXISTS temp." + quoteIdentifier(check.first));
    execute("DETACH DATABASE " + quoteIdentifier(schema));
    if (rules_) {
        dropName(rules_->ruled, schema);
        dropName(rules_->pending, schema);
        auto& made = rules_->madeInTransaction;
        made.erase(std::remove_if(made.begin(), made.end(), [&](const auto& m) { return sameName(m.first, schema); }),
                   made.end());
    }
}

void Database::deferFieldRules(std::string_view schema) {
    if (!rules_) {
        rules_ = std::make_shared<FieldRuleState>();
        rules_->owner = this;
        sqlite3_set_authorizer(db_, &ruleAuthorizer, rules_.get());
        sqlite3_rollback_hook(db_, &ruleRollback, rules_.get());
    }
    if (!holdsName(rules_->ruled, schema))
        rules_->ruled.emplace_back(schema);
    if (!holdsName(rules_->pending, schema))
        rules_->pending.emplace_back(schema);
}

void Database::makeDeferredChecks(const std::vector<std::string>& schemas) {
    for (const auto& schema : schemas)
        if (rules_ && holdsName(rules_->pending, schema))
            applyFieldRules(schema);
}

int Database::savepointOpened() {
    return rules_ ? ++rules_->savepoints : 0;
}

void Database::savepointEnded(int depth, bool rolledBack) {
    if (!rules_ || depth <= 0)
        return;
    auto& made = rules_->madeInTransaction;
    for (auto it = made.begin(); it != made.end();) {
        if (it->second < depth) {
            ++it;
        } else if (rolledBack) {
            if (!holdsName(rules_->pending, it->first))
                rules_->pending.push_back(it->first);
            it = made.erase(it);
        } else {
            it->second = depth - 1;
            ++it;
        }
    }
    rules_->savepoints = depth - 1;
}

bool Database::schemaAttached(std::string_view schema) {
    auto statement = prepare("PRAGMA database_list");
    while (statement.step()) {
        std::string name = statement.text(1);
        if (name.size() == schema.size() &&
            sqlite3_strnicmp(name.c_str(), schema.data(), static_cast<int>(schema.size())) == 0)
            return true;
    }
    return false;
}

bool Database::tableExists(std::string_view table, std::string_view schema) {
    std::vector<std::string> schemas;
    if (schema.empty()) {
        auto list = prepare("PRAGMA database_list");
        while (list.step())
            schemas.push_back(list.text(1));
    } else {
        if (!schemaAttached(schema))
            return false;
        schemas.emplace_back(schema);
    }
    for (const auto& s : schemas) {
        auto found = scalar("SELECT 1 FROM " + quoteIdentifier(s) +
                                ".sqlite_master WHERE type IN ('table','view') AND name = ? COLLATE NOCASE",
                            {std::string(table)});
        if (found)
            return true;
    }
    return false;
}

void Database::dropTableIfExists(std::string_view table) {
    // Only ever the connection's own tables: a linked table of the same name
    // in an attached database is never dropped through here.
    exec("DROP TABLE IF EXISTS main." + quoteIdentifier(table));
}

void Database::setBusyTimeout(int milliseconds) {
    if (busy_)
        busy_->timeoutMs = milliseconds < 0 ? 0 : milliseconds;
}

namespace {

// SQL string literal of a text of the schema (labels): quotes doubled.
std::string quoteLiteral(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += '\'';
        quoted += c;
    }
    quoted += '\'';
    return quoted;
}

struct FieldRule {
    std::string field;
    int width = 0;
    std::string label;
};

} // namespace

void Database::applyFieldRules(std::string_view schema) {
    if (!db_)
        throw DbError("データベースが開かれていません。", SQLITE_MISUSE, "database is not open");
    if (!rules_)
        deferFieldRules(schema);
    else if (!holdsName(rules_->ruled, schema))
        rules_->ruled.emplace_back(schema);
    FieldRuleState& state = *rules_;
    const bool nested = state.applying;
    state.applying = true;
    try {
        makeFieldChecks(schema);
    } catch (...) {
        state.applying = nested;
        throw;
    }
    state.applying = nested;
    dropName(state.pending, schema);
    if (!sqlite3_get_autocommit(db_))
        state.madeInTransaction.emplace_back(std::string(schema), state.savepoints);
}

void Database::makeFieldChecks(std::string_view schema) {
    const std::string prefix = rulePrefix(schema);
    // The checks the connection has now.
    std::vector<std::pair<std::string, std::string>> present = fieldChecks(*this, schema);
    // The checks the rules ask for, as SQLite keeps their text.
    std::vector<std::pair<std::string, std::string>> wanted;
    if (tableExists(kFieldRulesTable, schema)) {
        const std::string qschema = quoteIdentifier(schema);
        std::vector<std::pair<std::string, std::vector<FieldRule>>> tables;
        {
            auto rules = prepare("SELECT TableName, FieldName, Width, Label FROM " + qschema + "." +
                                 quoteIdentifier(kFieldRulesTable) + " ORDER BY TableName, RuleNo");
            while (rules.step()) {
                const std::string table = rules.text(0);
                if (tables.empty() || tables.back().first != table)
                    tables.push_back({table, {}});
                std::string label = rules.text(3);
                if (label.empty())
                    label = rules.text(1);
                tables.back().second.push_back({rules.text(1), static_cast<int>(rules.int64(2)), label});
            }
        }
        int n = 0;
        auto info = prepare("SELECT name FROM " + qschema + ".pragma_table_info(?)");
        for (const auto& [table, fields] : tables) {
            // Only fields that exist: a rule of another build is passed over.
            std::vector<std::string> columns;
            info.reset();
            info.bind(1, table);
            while (info.step())
                columns.push_back(info.text(0));
            // One call per row and up to kChecksPerCall fields.
            std::string onInsert, onUpdate, updateOf;
            int inCall = 0;
            for (const auto& rule : fields) {
                if (std::find(columns.begin(), columns.end(), rule.field) == columns.end())
                    continue;
                const std::string col = quoteIdentifier(rule.field);
                const std::string args = ", " + std::to_string(rule.width) + ", " + quoteLiteral(rule.label);
                const bool first = inCall == 0;
                const std::string open = onInsert.empty() ? "tmv_field_check("
                                         : first          ? "), tmv_field_check("
                                                          : ", ";
                onInsert += open + "NEW." + col + args;
                // An update checks only the fields it changes.
                onUpdate += open + "CASE WHEN NEW." + col + " IS OLD." + col + " THEN NULL ELSE NEW." + col +
                            " END" + args;
                updateOf += (updateOf.empty() ? "" : ", ") + col;
                inCall = (inCall + 1) % kChecksPerCall;
            }
            if (onInsert.empty())
                continue;
            onInsert += ")";
            onUpdate += ")";
            const std::string target = qschema + "." + quoteIdentifier(table);
            const std::string base = prefix + std::to_string(++n);
            wanted.emplace_back(base + "_i", "CREATE TRIGGER " + quoteIdentifier(base + "_i") +
                                                 " BEFORE INSERT ON " + target + " BEGIN SELECT " + onInsert +
                                                 "; END");
            wanted.emplace_back(base + "_u", "CREATE TRIGGER " + quoteIdentifier(base + "_u") +
                                                 " BEFORE UPDATE OF " + updateOf + " ON " + target +
                                                 " BEGIN SELECT " + onUpdate + "; END");
        }
    }
    std::sort(present.begin(), present.end());
    std::sort(wanted.begin(), wanted.end());
    // Attaching the same file again, or applying rules that did not change,
    // keeps the checks: making them anew costs several milliseconds.
    if (wanted == present)
        return;
    // Every change to the temporary schema in one step.
    const std::string savepoint = "tmv_rules_" + std::to_string(++savepointCounter);
    exec("SAVEPOINT " + quoteIdentifier(savepoint));
    try {
        for (const auto& [name, sql] : present)
            exec("DROP TRIGGER IF EXISTS temp." + quoteIdentifier(name));
        for (const auto& [name, sql] : wanted)
            exec("CREATE TEMP" + sql.substr(6)); // "CREATE" + " TEMP" + " TRIGGER ..."
        exec("RELEASE " + quoteIdentifier(savepoint));
    } catch (...) {
        try {
            exec("ROLLBACK TO " + quoteIdentifier(savepoint));
            exec("RELEASE " + quoteIdentifier(savepoint));
        } catch (...) {
        }
        throw;
    }
}

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Database& db) : db_(db) {
    if (db_.inTransaction()) {
        // Inside a caller's transaction this one is a savepoint, so that code
        // that uses a Transaction can be called from code that holds one.
        savepoint_ = "tmv_sp_" + std::to_string(++savepointCounter);
        db_.exec("SAVEPOINT " + quoteIdentifier(savepoint_));
        depth_ = db_.savepointOpened();
        return;
    }
    bool attached = false;
    {
        auto list = db_.prepare("PRAGMA database_list");
        while (list.step()) {
            const std::string name = list.text(1);
            attached = attached || (name != "main" && name != "temp");
        }
    }
    if (!attached) {
        db_.exec("BEGIN IMMEDIATE");
        return;
    }
    // BEGIN IMMEDIATE would take the write lock of every attached database
    // too. Take only the own database's with a statement that starts a write
    // there and nowhere else but changes no page (without auto-vacuum, which
    // the suite never turns on, handing free pages back does nothing), so
    // that the commit touches no file: no journal, no header. As the
    // transaction's first statement it waits on the busy timeout like BEGIN
    // IMMEDIATE; a read-only database fails here.
    db_.exec("BEGIN DEFERRED");
    try {
        db_.exec("PRAGMA main.incremental_vacuum");
    } catch (...) {
        if (db_.inTransaction())
            db_.exec("ROLLBACK");
        throw;
    }
}

Transaction::~Transaction() {
    if (!open_)
        return;
    try {
        rollback();
    } catch (...) {
    }
}

void Transaction::commit() {
    if (!open_)
        throw DbError(userText(SQLITE_MISUSE), SQLITE_MISUSE, "transaction already ended");
    if (savepoint_.empty()) {
        db_.exec("COMMIT");
    } else {
        db_.exec("RELEASE " + quoteIdentifier(savepoint_));
        db_.savepointEnded(depth_, false);
    }
    open_ = false;
}

void Transaction::rollback() {
    if (!open_)
        return;
    open_ = false;
    if (!db_.inTransaction())
        return; // SQLite already rolled back after an error
    if (savepoint_.empty()) {
        db_.exec("ROLLBACK");
    } else {
        db_.exec("ROLLBACK TO " + quoteIdentifier(savepoint_));
        db_.savepointEnded(depth_, true);
        db_.exec("RELEASE " + quoteIdentifier(savepoint_));
    }
}

// ---------------------------------------------------------------- Tables

const Column* TableDef::column(std::string_view columnName) const {
    for (const auto& c : columns)
        if (c.name == columnName)
            return &c;
    return nullptr;
}

std::string createTableSql(const TableDef& table, bool ifNotExists) {
    std::string sql = "CREATE TABLE ";
    if (ifNotExists)
        sql += "IF NOT EXISTS ";
    sql += quoteIdentifier(table.name) + " (";
    bool first = true;
    for (const auto& column : table.columns) {
        if (!first)
            sql += ", ";
        first = false;
        sql += quoteIdentifier(column.name) + " " + column.type;
        bool inKey = false;
        for (const auto& k : table.primaryKey)
            inKey = inKey || k == column.name;
        // Key fields never hold Null, as in the old engine.
        if (column.notNull || inKey)
            sql += " NOT NULL";
    }
    if (!table.primaryKey.empty()) {
        sql += ", CONSTRAINT \"FRMKEY\" PRIMARY KEY (";
        for (std::size_t i = 0; i < table.primaryKey.size(); ++i) {
            if (i)
                sql += ", ";
            sql += quoteIdentifier(table.primaryKey[i]);
        }
        sql += ")";
    }
    sql += ")";
    return sql;
}

void writeFieldRules(Database& db, const TableDef& table, std::string_view schema) {
    const std::string rules = quoteIdentifier(schema) + "." + quoteIdentifier(kFieldRulesTable);
    Transaction transaction(db);
    db.exec(
        "CREATE TABLE IF NOT EXISTS " + rules +
        " (TableName TEXT NOT NULL, FieldName TEXT NOT NULL, RuleNo INTEGER NOT NULL, Width INTEGER NOT NULL,"
        " Label TEXT NOT NULL, CONSTRAINT FRMKEY PRIMARY KEY (TableName, FieldName))");
    db.execute("DELETE FROM " + rules + " WHERE TableName = ?", {table.name});
    auto insert = db.prepare("INSERT INTO " + rules +
                             " (TableName, FieldName, RuleNo, Width, Label) VALUES (?, ?, ?, ?, ?)");
    int n = 0;
    for (const auto& column : table.columns) {
        if (column.type != "TEXT")
            continue;
        insert.bindAll({table.name, column.name, std::int64_t{++n}, std::int64_t{column.width},
                        column.label.empty() ? column.name : column.label});
        insert.run();
        insert.reset();
    }
    transaction.commit();
}

void createTable(Database& db, const TableDef& table, bool ifNotExists, std::string_view schema) {
    std::string sql = createTableSql(table, ifNotExists);
    if (schema != "main") {
        const std::string head = ifNotExists ? "CREATE TABLE IF NOT EXISTS " : "CREATE TABLE ";
        sql.insert(head.size(), quoteIdentifier(schema) + ".");
    }
    {
        Transaction transaction(db);
        db.exec(sql);
        writeFieldRules(db, table, schema);
        transaction.commit();
    }
    db.applyFieldRules(schema);
}

int openBareConnection(const std::filesystem::path& file, int flags, sqlite3** out) {
    return sqlite3_open_v2(file.c_str(), out, flags | SQLITE_OPEN_NOFOLLOW, readAheadVfsName());
}

std::string quoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace tmv::db
