// SQLite access for the suite: RAII handles, prepared statements, values
// always bound as parameters. SQL text is built only from constants (table and
// column names of the schema); everything that comes from a user or a file is
// a bound value.
//
// Every connection opened here uses a rollback journal (the master database
// may sit on a shared folder) and a busy timeout.
//
// Field rules. The files hold plain SQLite schemas that standard tools open,
// check and repair: no function of the suite appears in a table, index,
// trigger or view. Text widths (counted in CP932 bytes) and the rule that a
// text must be writable in CP932 are kept in the table MS_FieldRules of the
// database itself (table, field, width, screen label; see createTable), and
// every connection opened here enforces them on each INSERT and UPDATE: on
// open and on attach it reads the rules of that database and puts checks on
// the connection (temporary triggers, which live in the connection, never in
// the file). A refused value fails the statement with a DbError that names
// the field by its screen label. Writes made by other tools are not checked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tmv::db {

// what() is always a Japanese text for the user: SQLite's own (English)
// message and the statement that failed stay in detail(), for logs and
// tests, and never reach a message box.
class DbError : public std::runtime_error {
public:
    DbError(const std::string& what, int code = 0) : std::runtime_error(what), code_(code) {}
    DbError(const std::string& what, int code, std::string detail)
        : std::runtime_error(what), code_(code), detail_(std::move(detail)) {}
    int code() const { return code_; }  // SQLite's extended result code, 0 when not from SQLite
    const std::string& detail() const { return detail_; } // SQLite's text and the statement; "" when none
    bool busy() const;                   // the database was locked by another connection
    bool constraint() const;             // a key, NOT NULL or field rule failed

    // A field rule refused a text: what() says which field, by its screen
    // label, and why (in Japanese, for the user); column() is the label.
    enum class FieldFault { None, TooLong, NotCp932 };
    static DbError tooLong(const std::string& label, int width);
    static DbError notCp932(const std::string& label, const std::string& character);
    FieldFault fieldFault() const { return fault_; }
    bool tooLong() const { return fault_ == FieldFault::TooLong; }
    bool fieldRefused() const { return fault_ != FieldFault::None; }
    const std::string& column() const { return column_; } // "" unless fieldRefused()
    int width() const { return width_; }                  // the field's width in CP932 bytes

private:
    int code_;
    std::string detail_;
    FieldFault fault_ = FieldFault::None;
    std::string column_;
    int width_ = 0;
};

// Told while a statement waits for a database that another connection has
// locked (see setBusyObserver): how long it has waited so far.
using BusyObserver = void (*)(void* context, int waitedMilliseconds);

// A bound or read value: Null, integer, real or UTF-8 text.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

struct FieldRuleState;

class Statement {
public:
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    ~Statement();

    // Parameters are 1-based, as in SQLite.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    // The text itself, not a copy: it must stay alive and unchanged until the
    // statement has been run and reset (or the parameter bound again). For
    // rows written by the thousand, where the copy is a fair part of the cost.
    Statement& bindView(int index, std::string_view text);
    Statement& bind(int index, const Value& value);
    Statement& bindNull(int index);
    // Bind all values in order, starting at 1.
    Statement& bindAll(std::initializer_list<Value> values);
    Statement& bindAll(const std::vector<Value>& values);

    // Advance: true while a row is available, false when done. Throws DbError.
    bool step();
    // Run to the end (for statements without result rows).
    void run();
    void reset();  // keeps bindings
    void clearBindings();

    int columnCount() const;
    std::string columnName(int column) const;
    int columnIndex(std::string_view name) const;  // -1 when absent (case-insensitive)
    bool isNull(int column) const;
    std::string text(int column) const;  // "" for Null
    std::int64_t int64(int column) const;
    double real(int column) const;
    Value value(int column) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    void makeMissingChecks();
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    // The connection's field checks and the ruled schemas this statement
    // writes: their checks are made again before a step when a rollback took
    // them (see FieldRuleState).
    std::shared_ptr<FieldRuleState> rules_;
    std::vector<std::string> writes_;
};

class Database {
public:
    enum class Mode { ReadWrite, ReadWriteCreate, ReadOnly };

    // Opens (or creates, with ReadWriteCreate) a database file. Throws DbError.
    static Database open(const std::filesystem::path& file, Mode mode = Mode::ReadWrite);

    Database();
    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    ~Database();

    bool isOpen() const { return db_ != nullptr; }
    void close();
    const std::filesystem::path& path() const { return path_; }

    // Run constant SQL (may hold several statements). Throws DbError.
    void exec(std::string_view sql);
    // Prepare one statement. Throws DbError.
    Statement prepare(std::string_view sql);
    // Prepare, bind and run one statement without result rows; answers the
    // number of rows changed.
    std::int64_t execute(std::string_view sql, std::initializer_list<Value> params = {});
    std::int64_t execute(std::string_view sql, const std::vector<Value>& params);
    // The first column of the first row, or nullopt when there is no row.
    std::optional<Value> scalar(std::string_view sql, std::initializer_list<Value> params = {});
    std::optional<Value> scalar(std::string_view sql, const std::vector<Value>& params);

    std::int64_t changes() const;
    std::int64_t lastInsertRowId() const;
    // True while a transaction is open on this connection.
    bool inTransaction() const;

    // Make the tables of another database file visible under `schema`; plain
    // table names then resolve to them when the main database has no table of
    // that name. The file must exist (a missing file is refused, never created).
    void attach(const std::filesystem::path& file, std::string_view schema);
    void detach(std::string_view schema);
    // True when `schema` is "main", "temp" or an attached name.
    bool schemaAttached(std::string_view schema);

    // True when the table (or view) exists in the given schema ("main" or an
    // attached name); with schema empty, in any schema.
    bool tableExists(std::string_view table, std::string_view schema = {});
    // DROP TABLE IF EXISTS, for work tables: only a table of the main
    // database, never an attached one of the same name.
    void dropTableIfExists(std::string_view table);

    // How long a statement waits for a database locked by another
    // connection before it fails with a busy DbError (default 10 seconds;
    // the Japanese message tells the user to try again).
    void setBusyTimeout(int milliseconds);

    // Reads the field rules of the schema ("main" or an attached name) and
    // puts their checks on this connection, replacing those it had for that
    // schema. open() (for writing) and attach() leave it to the first
    // statement that inserts into or updates a table of their schema: it is
    // done before that statement is handed out. Call it again after tables or
    // rules of the schema were created or rebuilt. Rules for a table or field
    // that does not exist are passed over.
    void applyFieldRules(std::string_view schema = "main");

    // The SQLite connection, for functions and the like. Statements that
    // write must be prepared through the Database: one prepared on the handle
    // itself does not make the width checks that are still to be made.
    sqlite3* handle() const { return db_; }

private:
    struct Busy;
    friend class Statement;
    friend class Transaction;
    Database(sqlite3* db, std::filesystem::path path);
    // Checks of `schema` to be made before its first write.
    void deferFieldRules(std::string_view schema);
    // Makes the checks of those `schemas` that are still to be made.
    void makeDeferredChecks(const std::vector<std::string>& schemas);
    // sqlite3_prepare_v2 that first makes the checks of the schemas the
    // statement writes; `writes` receives those schemas.
    int prepareChecked(const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail,
                       std::vector<std::string>* writes);
    // applyFieldRules without the bookkeeping of deferred checks.
    void makeFieldChecks(std::string_view schema);
    // Savepoints of Transaction, for checks made inside them.
    int savepointOpened();
    void savepointEnded(int depth, bool rolledBack);
    sqlite3* db_ = nullptr;
    std::filesystem::path path_;
    std::unique_ptr<Busy> busy_;
    std::shared_ptr<FieldRuleState> rules_;
};

// While a statement of this thread waits for a locked database, `observer`
// is called about every 50 ms with `context` (a screen shows its wait window
// there). Returns the observer that was set before (nullptr: none), so that a
// caller can put it back. Never called once the wait has ended.
struct BusyObserverSlot {
    BusyObserver observer = nullptr;
    void* context = nullptr;
};
BusyObserverSlot setBusyObserver(BusyObserverSlot slot);

// A transaction that rolls back unless committed. It takes the write lock of
// the connection's own database at once, so that writers queue on the busy
// timeout instead of failing half-way; an attached database (the master
// beside a work database) is locked for writing only by a statement that
// writes it, and only until the commit, so reading it never keeps other PCs
// from saving. Opened while the connection already is in a transaction, it is
// a savepoint inside it.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();
    void rollback();

private:
    Database& db_;
    bool open_ = true;
    std::string savepoint_;  // "" for a transaction of its own
    int depth_ = 0;          // of the savepoint: 1 for the first inside a transaction
};

// A table of the schema with declared text widths.
struct Column {
    std::string name;
    std::string type;  // "TEXT", "INTEGER", "REAL"
    int width = 0;     // TEXT: the widest value in CP932 bytes; 0 = unlimited
    bool notNull = false;
    std::string label{}; // the field's name on the screens; "" = the column name
};

struct TableDef {
    std::string name;
    std::vector<Column> columns;
    std::vector<std::string> primaryKey;  // the FRMKEY columns

    const Column* column(std::string_view columnName) const;  // nullptr when absent
};

// CREATE TABLE text for a table definition: the key a PRIMARY KEY named
// FRMKEY (its columns NOT NULL). Plain SQL only: widths are field rules.
std::string createTableSql(const TableDef& table, bool ifNotExists = false);

// The table of field rules in every database that has rules.
inline constexpr std::string_view kFieldRulesTable = "MS_FieldRules";

// Writes the field rules of the table (every TEXT column: its width and
// label) into the rules table of the schema, creating that table when
// missing and replacing the table's earlier rules. Does not apply them.
void writeFieldRules(Database& db, const TableDef& table, std::string_view schema = "main");

// Creates the table (CREATE TABLE IF NOT EXISTS with ifNotExists) in the
// schema, writes its field rules and applies them, as one unit.
void createTable(Database& db, const TableDef& table, bool ifNotExists = false,
                 std::string_view schema = "main");

// A bare connection, for the few uses that need SQLite's own handle (the
// online backup's copy): opened as every connection of the suite is, without
// following a link and through the suite's VFS, whose open walks the folders
// by handle and refuses anything but a regular file (a FIFO at a journal's
// name makes no one wait). SQLite's result code; `*out` as sqlite3_open_v2
// leaves it (close it even on failure).
int openBareConnection(const std::filesystem::path& file, int flags, sqlite3** out);

// An identifier in double quotes, inner quotes doubled. For names of the
// schema only; never for user input.
std::string quoteIdentifier(std::string_view name);

} // namespace tmv::db
