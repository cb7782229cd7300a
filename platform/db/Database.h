// SQLite access for the suite: RAII handles, prepared statements, values
// always bound as parameters. SQL text is built only from constants (table and
// column names of the schema); everything that comes from a user or a file is
// a bound value.
//
// Every connection opened here uses a rollback journal (the master database
// may sit on a shared folder), a busy timeout, and knows the function
// tmv_cp932_width(text) with which declared text widths are enforced in CP932
// bytes (see TableDef).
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

class DbError : public std::runtime_error {
public:
    DbError(const std::string& what, int code = 0) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }  // SQLite's extended result code, 0 when not from SQLite
    bool busy() const;                   // the database was locked by another connection
    bool constraint() const;             // a key, NOT NULL or width (CHECK) constraint failed

    // A text wider than its column's declared width was refused: what() says
    // which column (in Japanese, for the user); column() and width() name it.
    static DbError tooLong(const std::string& column, int width);
    bool tooLong() const { return !column_.empty(); }
    const std::string& column() const { return column_; }  // "" unless tooLong()
    int width() const { return width_; }                   // the column's width in CP932 bytes

private:
    int code_;
    std::string column_;
    int width_ = 0;
};

// A bound or read value: Null, integer, real or UTF-8 text.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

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
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

class Database {
public:
    enum class Mode { ReadWrite, ReadWriteCreate, ReadOnly };

    // Opens (or creates, with ReadWriteCreate) a database file. Throws DbError.
    static Database open(const std::filesystem::path& file, Mode mode = Mode::ReadWrite);

    Database() = default;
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

    void setBusyTimeout(int milliseconds);

    sqlite3* handle() const { return db_; }

private:
    Database(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}
    sqlite3* db_ = nullptr;
    std::filesystem::path path_;
};

// A transaction that rolls back unless committed. BEGIN IMMEDIATE, so that
// writers queue on the busy timeout instead of failing half-way. Opened while
// the connection already is in a transaction, it is a savepoint inside it.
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
};

// A table of the schema with declared text widths.
struct Column {
    std::string name;
    std::string type;  // "TEXT", "INTEGER", "REAL"
    int width = 0;     // TEXT: the widest value in CP932 bytes; 0 = unlimited
    bool notNull = false;
};

struct TableDef {
    std::string name;
    std::vector<Column> columns;
    std::vector<std::string> primaryKey;  // the FRMKEY columns

    const Column* column(std::string_view columnName) const;  // nullptr when absent
};

// CREATE TABLE text for a table definition: widths become
// CHECK (tmv_cp932_width(col) <= width), the key a PRIMARY KEY named FRMKEY
// (its columns NOT NULL).
std::string createTableSql(const TableDef& table, bool ifNotExists = false);

// An identifier in double quotes, inner quotes doubled. For names of the
// schema only; never for user input.
std::string quoteIdentifier(std::string_view name);

} // namespace tmv::db
