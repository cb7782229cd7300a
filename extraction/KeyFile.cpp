#include "extraction/KeyFile.h"

#include "extraction/CustMstRec.h"
#include "extraction/ExtractError.h"
#include "platform/codec/Cp932.h"
#include "platform/db/FillingInsert.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <optional>
#include <system_error>

namespace tmv::extraction {
namespace {

std::string damaged(const std::filesystem::path& file) {
    return "抽出結果ファイルが壊れています。\n" + file.string();
}

// The whole key file, or nullopt when there is none.
std::optional<std::string> readKeyFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return std::nullopt;
    auto content = records::readWholeFile(file);
    if (!content)
        throw ExtractError("抽出結果ファイルを読めません。\n" + file.string());
    if (content->size() % kExtractKeyRecLength != 0)
        throw ExtractError(damaged(file));
    return content;
}

// The member number of the record at `offset`: its seven bytes without the
// blanks that pad a shorter number, as the customer master stores it. Every
// reader takes it through here, so a short number meets its customer.
std::string_view memberField(std::string_view bytes, std::size_t offset) {
    std::string_view field = bytes.substr(offset, 7);
    while (!field.empty() && field.back() == ' ')
        field.remove_suffix(1);
    return field;
}

// A key file read in blocks of whole records, so that a table filled from a
// key file of any size holds one block at a time (1,024 records, 48 KiB: a
// larger block only adds memory to touch, and its text to parse, per
// statement) instead of the whole file. Only a regular file that is not a
// link is read.
// A missing file gives no blocks.
class KeyFileBlocks {
public:
    static constexpr std::size_t kRecords = 1024;

    explicit KeyFileBlocks(const std::filesystem::path& file) : file_(file) {
        fd_ = records::openRegular(file, O_RDONLY);
        if (fd_ < 0) {
            if (errno == ENOENT)
                return;
            throw ExtractError("抽出結果ファイルを読めません。\n" + file.string());
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            throw ExtractError("抽出結果ファイルを読めません。\n" + file.string());
        }
        if (static_cast<std::size_t>(st.st_size) % kExtractKeyRecLength != 0) {
            ::close(fd_);
            throw ExtractError(damaged(file));
        }
        buffer_.resize(kRecords * kExtractKeyRecLength);
    }
    ~KeyFileBlocks() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    KeyFileBlocks(const KeyFileBlocks&) = delete;
    KeyFileBlocks& operator=(const KeyFileBlocks&) = delete;

    // The next records; empty at the end. Throws ExtractError when the file
    // cannot be read or ends inside a record.
    std::string_view next() {
        if (fd_ < 0)
            return {};
        std::size_t filled = 0;
        while (filled < buffer_.size()) {
            const ssize_t n = ::read(fd_, buffer_.data() + filled, buffer_.size() - filled);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw ExtractError("抽出結果ファイルを読めません。\n" + file_.string());
            if (n == 0)
                break;
            filled += static_cast<std::size_t>(n);
        }
        if (filled % kExtractKeyRecLength != 0)
            throw ExtractError(damaged(file_));
        return std::string_view(buffer_.data(), filled);
    }

private:
    std::filesystem::path file_;
    int fd_ = -1;
    std::string buffer_;
};

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// A field of CP932 bytes, cut or blank-padded to its width; plain ASCII, as
// member numbers and time stamps are, needs no conversion.
void appendField(std::string& out, std::string_view text, std::size_t width) {
    if (isAscii(text)) {
        const std::size_t used = std::min(text.size(), width);
        out.append(text.substr(0, used));
        out.append(width - used, ' ');
    } else {
        out += codec::toCp932(codec::padBytes(text, width));
    }
}

} // namespace

std::string formatExtractKeyRec(std::string_view memberNo, std::string_view stamp) {
    std::string record;
    appendField(record, memberNo, 7);
    record += ' ';
    appendField(record, stamp, 14);
    record.append(26, ' ');
    return record;
}

namespace {
constexpr std::size_t kWriterBlock = 64 * 1024;
}

ExtractKeyFileWriter::ExtractKeyFileWriter(std::function<std::string()> now) : now_(std::move(now)) {}

ExtractKeyFileWriter::ExtractKeyFileWriter(std::function<std::string()> now, std::filesystem::path file)
    : now_(std::move(now)), file_(std::move(file)) {
    // The temporary is made and renamed under the handle of the key folder,
    // with the mode of a new file of that folder, held locked so that a sweep
    // for stale temporaries never takes it while it is written.
    staged_.emplace(file_, records::Durability::Derived);
    content_.reserve(kWriterBlock + kExtractKeyRecLength);
}

ExtractKeyFileWriter::~ExtractKeyFileWriter() = default;

void ExtractKeyFileWriter::reserve(std::int64_t records) {
    if (file_.empty())
        content_.reserve(static_cast<std::size_t>(records) * kExtractKeyRecLength);
}

void ExtractKeyFileWriter::flushBlock() {
    if (staged_)
        staged_->append(content_);
    content_.clear();
}

void ExtractKeyFileWriter::restart() {
    content_.clear();
    count_ = 0;
    if (staged_)
        staged_->restart();
}

void ExtractKeyFileWriter::add(std::string_view memberNo) {
    // The part after the member number changes only with the time stamp.
    const std::string stamp = now_();
    if (stamp != stamp_ || tail_.empty()) {
        tail_.assign(1, ' ');
        appendField(tail_, stamp, 14);
        tail_.append(26, ' ');
        stamp_ = stamp;
    }
    if (memberNo.size() <= 7 && tail_.size() == kExtractKeyRecLength - 7 && isAscii(memberNo)) {
        // The usual record (a plain member number) put together in place
        // and appended in one piece.
        char record[kExtractKeyRecLength];
        std::memcpy(record, memberNo.data(), memberNo.size());
        std::memset(record + memberNo.size(), ' ', 7 - memberNo.size());
        std::memcpy(record + 7, tail_.data(), tail_.size());
        content_.append(record, kExtractKeyRecLength);
    } else {
        appendField(content_, memberNo, 7);
        content_ += tail_;
    }
    ++count_;
    if (!file_.empty() && content_.size() >= kWriterBlock)
        flushBlock();
}

void ExtractKeyFileWriter::save(const std::filesystem::path& file) {
    if (file_.empty()) {
        try {
            records::replaceFileAtomically(file, content_, records::Durability::Derived);
        } catch (const std::exception& e) {
            throw ExtractError("抽出結果ファイルを作成できません。\n" + file.string() + "\n" + e.what());
        }
        return;
    }
    auto refuse = [&](int error) {
        throw ExtractError("抽出結果ファイルを作成できません。\n" + records::fileErrorText(file_, error ? error : EIO));
    };
    if (file != file_)
        refuse(EINVAL);
    flushBlock();
    // Never through a link or over a folder standing in the file's place.
    if (!staged_->commit())
        refuse(staged_->error());
}

std::int64_t countExtractKeys(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return 0;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        throw ExtractError("抽出結果ファイルを読めません。\n" + file.string());
    if (size % kExtractKeyRecLength != 0)
        throw ExtractError(damaged(file));
    return static_cast<std::int64_t>(size / kExtractKeyRecLength);
}

std::vector<std::string> readExtractKeys(const std::filesystem::path& file) {
    std::vector<std::string> keys;
    auto content = readKeyFile(file);
    if (!content)
        return keys;
    keys.reserve(content->size() / kExtractKeyRecLength);
    for (std::size_t offset = 0; offset < content->size(); offset += kExtractKeyRecLength) {
        try {
            keys.push_back(codec::fromCp932(memberField(*content, offset)));
        } catch (const codec::CodecError&) {
            throw ExtractError(damaged(file));
        }
    }
    return keys;
}

std::int64_t extractKeyToTable(db::Database& work, const std::filesystem::path& keyFile,
                               std::string_view keyTable) {
    KeyFileBlocks blocks(keyFile);
    const std::string table = "main." + db::quoteIdentifier(keyTable);
    const std::string insertInto = db::fillingInsert(work);
    db::Transaction transaction(work);
    work.dropTableIfExists(keyTable);
    // Keyed by the member number alone (no row ids): one B-tree to fill, in
    // the file's ascending order.
    work.exec("CREATE TABLE " + table +
              " (TmpKaiBan TEXT NOT NULL, CONSTRAINT FRMKEY PRIMARY KEY (TmpKaiBan)) WITHOUT ROWID");
    // The member numbers of each block as one JSON array of texts, so that
    // one statement run fills the table with a block instead of a statement
    // run per record; memory stays that of one block whatever the file's size.
    auto insert = work.prepare(insertInto + table + " (TmpKaiBan) SELECT value FROM json_each(?)");
    std::int64_t count = 0;
    std::string array, decoded;
    try {
        for (std::string_view bytes = blocks.next(); !bytes.empty(); bytes = blocks.next()) {
            array.assign(1, '[');
            for (std::size_t offset = 0; offset < bytes.size(); offset += kExtractKeyRecLength) {
                std::string_view key = memberField(bytes, offset);
                if (!isAscii(key)) {
                    try {
                        decoded = codec::fromCp932(key);
                    } catch (const codec::CodecError&) {
                        throw ExtractError(damaged(keyFile));
                    }
                    key = decoded;
                }
                array += offset ? ",\"" : "\"";
                for (const char c : key) {
                    if (c == '"' || c == '\\') {
                        array += '\\';
                        array += c;
                    } else if (static_cast<unsigned char>(c) < 0x20) {
                        static const char hex[] = "0123456789abcdef";
                        array += "\\u00";
                        array += hex[(c >> 4) & 0xF];
                        array += hex[c & 0xF];
                    } else {
                        array += c;
                    }
                }
                array += '"';
                ++count;
            }
            array += ']';
            insert.reset();
            insert.bindView(1, array);
            insert.run();
        }
    } catch (const db::DbError& e) {
        if (!e.constraint())
            throw;
        // Name the member number that occurs twice.
        std::vector<std::string> keys = readExtractKeys(keyFile);
        std::sort(keys.begin(), keys.end());
        const auto twice = std::adjacent_find(keys.begin(), keys.end());
        throw ExtractError("抽出結果ファイルに同じ会員番号が二度あります：" +
                           (twice != keys.end() ? *twice : std::string()) + "\n" + keyFile.string());
    }
    transaction.commit();
    return count;
}

std::string sameMemberSql(std::string_view stored, std::string_view key) {
    const std::string c(stored), k(key);
    return "(" + c + " >= " + k + " AND " + c + " <= " + k + " || '" + std::string(7, ' ') + "' AND rtrim(" + c +
           ", ' ') = " + k + ")";
}

std::string memberInKeysSql(std::string_view stored, std::string_view keyTable) {
    return "rtrim(" + std::string(stored) + ", ' ') IN (SELECT TmpKaiBan FROM " + std::string(keyTable) + ")";
}

void joinExtractKeyM1(db::Database& work, std::string_view keyTable, std::string_view resultTable) {
    const std::string result = "main." + db::quoteIdentifier(resultTable);
    std::string selected;
    for (const auto& c : custMstColumns())
        selected += (selected.empty() ? "m." : ", m.") + std::string(c.name);

    const std::string insertInto = db::fillingInsert(work);
    db::Transaction transaction(work);
    work.dropTableIfExists(resultTable);
    work.exec("CREATE TABLE " + result + " (" + custMstColumnDefinitions() +
              ", CONSTRAINT FRMKEY PRIMARY KEY (M1KaiBan))");
    // Two plain equalities instead of sameMemberSql's range: the numbers as
    // they are, then the short keys with the blanks a stored number is padded
    // with (at most one of the two forms of a member is in the master). A
    // join on an expression costs the second run of a day about half the
    // dropped table again in memory (measured: 8.4 MB against 5.4 MB at
    // 20,000 members); these cost what the first run did.
    const std::string from = " (" + custMstColumnList() + ") SELECT " + selected + " FROM " +
                             db::quoteIdentifier(kCustMstTable) + " AS m INNER JOIN main." +
                             db::quoteIdentifier(keyTable) + " AS k ON m.M1KaiBan = ";
    work.exec(insertInto + result + from + "k.TmpKaiBan");
    work.exec(insertInto + result + from + "substr(k.TmpKaiBan || '" + std::string(7, ' ') +
              "', 1, 7) WHERE length(k.TmpKaiBan) < 7");
    transaction.commit();
}

std::int64_t WorkKeyTable::build(db::Database& work, const std::filesystem::path& keyFile) const {
    const std::int64_t count = extractKeyToTable(work, keyFile, keyTable());
    joinExtractKeyM1(work, keyTable(), resultTable());
    return count;
}

} // namespace tmv::extraction
