#include "platform/mail/Pop3Session.h"

#include "platform/mail/CurlSetUp.h"
#include "platform/mail/SmtpSession.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <unordered_map>

namespace tmv::pop3 {
namespace {

// "<number> <value>" lines of a LIST or UIDL answer.
std::vector<std::pair<int, std::string>> numberedLines(const std::string& text) {
    std::vector<std::pair<int, std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto blank = line.find(' ');
        if (blank == std::string::npos || blank == 0)
            continue;
        char* end = nullptr;
        const long number = std::strtol(line.c_str(), &end, 10);
        if (end != line.c_str() + blank || number <= 0)
            continue;
        std::string value = line.substr(blank + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(value.begin());
        out.emplace_back(static_cast<int>(number), value);
    }
    return out;
}

// The verbs whose whole line may be traced; PASS, AUTH and APOP are cut to
// what holds no secret, and every other line that goes out (the answers of an
// AUTH exchange) is never traced.
constexpr std::string_view kPlainVerbs[] = {"CAPA", "STLS", "USER", "STAT", "LIST", "UIDL",
                                            "RETR", "DELE", "QUIT", "NOOP", "RSET", "TOP"};

std::string lineWithoutEnd(std::string_view data) {
    while (!data.empty() && (data.back() == '\r' || data.back() == '\n'))
        data.remove_suffix(1);
    std::string out;
    for (unsigned char c : data)
        out += c < 0x20 || c == 0x7F ? ' ' : c > 0x7F ? '?' : static_cast<char>(c);
    return out;
}

// The trace text of a command as sent; "" for a line that is not traced.
std::string sentCommandText(std::string_view data) {
    const std::string line = lineWithoutEnd(data);
    const std::size_t blank = line.find(' ');
    std::string verb = line.substr(0, blank);
    for (char& c : verb)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    for (std::string_view plain : kPlainVerbs)
        if (verb == plain)
            return line;
    if (verb == "PASS")
        return "PASS";
    if (verb == "AUTH" || verb == "APOP") {
        // The mechanism or the user; an initial response or digest is left out.
        const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        return verb + (rest.empty() ? "" : " " + rest.substr(0, rest.find(' ')));
    }
    return {};
}

// Where the data of a command goes: the caller's sink, and the trace. libcurl
// hands a mail over line by line (and a line's CR LF apart), so only the
// first piece of a command's data is traced: one line per arrival, not tens
// of thousands for a large mail.
struct WriteTarget {
    const std::function<bool(std::string_view)>* sink = nullptr;
    const std::function<void(const std::string&)>* trace = nullptr;
    bool traced = false; // the data of this command has its trace line
};

std::size_t writeSink(char* data, std::size_t size, std::size_t count, void* user) {
    auto* target = static_cast<WriteTarget*>(user);
    const std::size_t n = size * count;
    if (!target->traced && target->trace && *target->trace && n > 0) {
        target->traced = true;
        (*target->trace)("GetData " + lineWithoutEnd(std::string_view(data, std::min<std::size_t>(n, 24))));
    }
    const auto* sink = target->sink;
    if (sink && *sink && !(*sink)(std::string_view(data, n)))
        return 0; // libcurl ends the command with a write error
    return n;
}

} // namespace

struct Session::Impl {
    CURL* curl = nullptr;
    char errors[CURL_ERROR_SIZE] = {};
    std::chrono::steady_clock::time_point lastActivity{};
    bool timedOut = false;
    bool stopped = false;
    bool inAuth = false; // between AUTH and its final +OK or -ERR
    bool open = false;   // the last command left its connection open
    Session* owner = nullptr;

    std::chrono::steady_clock::time_point now() const {
        return owner->clock_ ? owner->clock_() : std::chrono::steady_clock::now();
    }
    // Every byte from the server (protocol lines and mail text, before or
    // after TLS) counts as a sign of life for the reply time-out.
    static int trace(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (size > 0 && (type == CURLINFO_HEADER_IN || type == CURLINFO_DATA_IN || type == CURLINFO_SSL_DATA_IN))
            self->lastActivity = self->now();
        const auto& hook = self->owner->trace_;
        if (!hook || size == 0)
            return 0;
        if (type == CURLINFO_HEADER_OUT) {
            if (self->inAuth)
                return 0; // an answer of the AUTH exchange: credentials
            const std::string text = sentCommandText(std::string_view(data, size));
            self->inAuth = text.rfind("AUTH", 0) == 0;
            if (!text.empty())
                hook("SendData " + text);
        } else if (type == CURLINFO_HEADER_IN) { // a reply line; the data of a reply comes to writeSink
            const std::string_view head(data, std::min<std::size_t>(size, 24));
            if (head.rfind("+OK", 0) == 0 || head.rfind("-ERR", 0) == 0)
                self->inAuth = false; // the AUTH exchange is over
            hook("GetData " + lineWithoutEnd(head));
        }
        return 0;
    }
    static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* self = static_cast<Impl*>(user);
        if (self->owner->idle_ && !self->owner->idle_()) {
            self->stopped = true;
            return 1;
        }
        if (self->now() - self->lastActivity > self->owner->settings_.replyTimeout) {
            self->timedOut = true;
            return 1;
        }
        return 0;
    }
};

Session::Session(ServerSettings settings) : settings_(std::move(settings)), impl_(std::make_unique<Impl>()) {
    mailcurl::globalInit();
    impl_->owner = this;
}

Session::~Session() {
    close();
}

void Session::close() {
    if (impl_->curl) {
        // libcurl sends the QUIT from its own handle, past the trace.
        if (impl_->open && trace_)
            trace_("SendData QUIT");
        impl_->open = false;
        curl_easy_cleanup(impl_->curl); // QUIT on a connection still open: the deletions take effect
        impl_->curl = nullptr;
    }
}

Result Session::perform(const std::string& path, const char* customRequest, bool noBody,
                        const std::function<bool(std::string_view)>& sink) {
    Result result;
    auto fail = [&](Failure failure, std::string text) {
        result.failure = failure;
        result.text = std::move(text);
        return result;
    };
    if (!smtp::serverNameAcceptable(settings_.server))
        return fail(Failure::BadSettings, "POP3サーバー名が正しくありません");
    if (settings_.port <= 0 || settings_.port > 65535)
        return fail(Failure::BadSettings, "POP3のポート番号が正しくありません");
    if (settings_.user.empty())
        return fail(Failure::BadSettings, "POP3のアカウントが設定されていません");

    CURL* curl = mailcurl::openHandle(impl_->curl); // a reset handle keeps the open connection
    if (!curl)
        return fail(Failure::Other, "受信の準備ができませんでした");
    impl_->timedOut = false;
    impl_->stopped = false;
    impl_->inAuth = false;
    impl_->lastActivity = impl_->now();

    const bool implicit = settings_.tls == TlsMode::Implicit;
    mailcurl::CallSetUp setUp;
    setUp.url = std::string(implicit ? "pop3s://" : "pop3://") + settings_.server + ":" +
                std::to_string(settings_.port) + path;
    setUp.protocols = "pop3,pop3s";
    setUp.errors = impl_->errors;
    setUp.connectTimeout = settings_.connectTimeout;
    setUp.caFile = &settings_.caFile;
    setUp.useSsl = implicit ? static_cast<long>(CURLUSESSL_NONE) : static_cast<long>(CURLUSESSL_ALL);
    setUp.user = &settings_.user;
    setUp.password = &settings_.password;
    setUp.hooksOf(impl_.get());
    mailcurl::applySetUp(curl, setUp);
    if (customRequest)
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, customRequest);
    if (noBody)
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeSink);
    WriteTarget target{&sink, &trace_, false};
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    mailcurl::clearAfterCall(curl);
    result.code = static_cast<int>(code);
    impl_->open = code == CURLE_OK; // a failed command's connection is closed, without QUIT
    if (code == CURLE_OK)
        return result;
    // After a failure the connection is not trusted any more: the marks of
    // this session are dropped with it (no QUIT), and the next command
    // connects afresh.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    const std::string library = impl_->errors[0] ? impl_->errors : curl_easy_strerror(code);
    if (mailcurl::isTlsFailure(code))
        return fail(Failure::Tls, "POP3サーバーとの暗号化接続(証明書の確認)に失敗しました");
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        if (impl_->timedOut)
            return fail(Failure::Timeout, "POP3サーバーが時間内に応答しませんでした");
        return fail(Failure::Stopped, "受信を中断しました");
    case CURLE_WRITE_ERROR:
        return fail(Failure::Stopped, "受信したメールを保存できませんでした");
    case CURLE_COULDNT_RESOLVE_HOST:
        return fail(Failure::Resolve, "POP3サーバーが見つかりません");
    case CURLE_COULDNT_CONNECT:
        return fail(Failure::Connect, "POP3サーバーに接続できません");
    case CURLE_OPERATION_TIMEDOUT:
        return fail(Failure::Timeout, "POP3サーバーが時間内に応答しませんでした");
    case CURLE_USE_SSL_FAILED:
        return fail(Failure::TlsRequired,
                    "POP3サーバーが暗号化(STLS)に対応していないため、パスワードを送らずに中止しました");
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
        return fail(Failure::Login, "POP3サーバーにログインできません(アカウントかパスワードが違います)");
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        if (code == CURLE_WEIRD_SERVER_REPLY)
            return fail(Failure::Command, "POP3サーバーが命令を受け付けませんでした: " + library);
        return fail(Failure::Connect, "POP3サーバーとの接続が切れました: " + library);
    default:
        break;
    }
    return fail(Failure::Other, "POP3サーバーとの通信に失敗しました: " + library);
}

Result Session::list(std::vector<MailEntry>& mails) {
    mails.clear();
    std::string sizes, uids;
    const std::function<bool(std::string_view)> takeSizes = [&](std::string_view piece) {
        sizes.append(piece);
        return true;
    };
    Result r = perform("/", nullptr, false, takeSizes);
    if (!r.ok())
        return r;
    const std::function<bool(std::string_view)> takeUids = [&](std::string_view piece) {
        uids.append(piece);
        return true;
    };
    r = perform("/", "UIDL", false, takeUids);
    if (!r.ok())
        return r;
    for (const auto& [number, value] : numberedLines(sizes))
        mails.push_back({number, std::strtoll(value.c_str(), nullptr, 10), {}});
    std::unordered_map<int, std::string> uidOf;
    for (auto& [number, value] : numberedLines(uids))
        uidOf[number] = std::move(value);
    for (auto& mail : mails)
        if (auto it = uidOf.find(mail.number); it != uidOf.end())
            mail.uid = it->second;
    return r;
}

Result Session::retrieve(int number, const std::function<bool(std::string_view)>& sink) {
    return perform("/" + std::to_string(number), nullptr, false, sink);
}

Result Session::remove(int number) {
    return perform("/" + std::to_string(number), "DELE", true, {});
}

} // namespace tmv::pop3
