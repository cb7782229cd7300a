#include "platform/mail/SmtpSession.h"

#include "platform/mail/CurlSetUp.h"
#include "platform/mail/Message.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string_view>

namespace tmv::smtp {
namespace {

// The verbs the trace records. Anything else that goes out (the lines of an
// AUTH LOGIN exchange carry the account and the password in base64) is never
// kept, nor the QUIT that closes a connection after a failure (the command
// that failed is the one before it).
// How long a failed call may still take beyond the message time-out.
constexpr std::chrono::seconds kQuitGrace{3};

constexpr std::array<std::string_view, 7> kVerbs{"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA"};

struct Upload {
    const std::string* text = nullptr;
    std::size_t position = 0;
    const std::function<bool()>* endOfData = nullptr;
    bool ended = false;   // the last bytes were handed over
    bool refused = false; // the end-of-data hook stopped the message
};

std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const std::size_t room = size * count;
    const std::size_t left = upload->text->size() - upload->position;
    const std::size_t n = std::min(room, left);
    if (!upload->ended && n == left) {
        // The last piece: after it only the end of the data follows.
        if (upload->endOfData && *upload->endOfData && !(*upload->endOfData)()) {
            upload->refused = true;
            return CURL_READFUNC_ABORT;
        }
        upload->ended = true;
    }
    std::memcpy(buffer, upload->text->data() + upload->position, n);
    upload->position += n;
    return n;
}

} // namespace

bool serverNameAcceptable(const std::string& server) {
    if (server.empty() || server.size() > 253 || server.front() == '-' || server.front() == '.')
        return false;
    return std::all_of(server.begin(), server.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.';
    });
}

std::string replyLineText(std::string_view line) {
    std::string out;
    for (const char c : line.substr(0, kMaxReplyText)) {
        const auto u = static_cast<unsigned char>(c);
        out += u >= 0x20 && u < 0x7F ? c : (u < 0x20 || u == 0x7F ? ' ' : '?');
    }
    return out;
}

std::string replySummary(const SendResult& result) {
    std::string out = result.command;
    const std::string code = result.replyCode > 0 ? std::to_string(result.replyCode) : std::string();
    // The reply line when it is the answer to the failed command (it starts
    // with that code); else the code alone.
    const std::string text =
        !code.empty() && result.reply.rfind(code, 0) == 0 ? result.reply : code;
    if (!text.empty())
        out += (out.empty() ? "" : " ") + text;
    return out;
}

struct Session::Impl {
    CURL* curl = nullptr;
    std::string lastCommand;
    std::function<void()>* idle = nullptr;
    char errors[CURL_ERROR_SIZE] = {};
    // The moment after which a call gives up, whatever phase it is in (also
    // the wait for the answer to the QUIT after a failed message).
    std::chrono::steady_clock::time_point deadline;
    bool overDeadline = false;

    std::string lastReply;
    bool quitting = false; // the QUIT went out: its answer is not the one to keep

    static int trace(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (type == CURLINFO_HEADER_IN) {
            // The server's last reply line, as it wrote it (a reply of several
            // lines ends with the one that carries its final text).
            std::string_view text(data, size);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.remove_suffix(1);
            if (const auto cut = text.rfind('\n'); cut != std::string_view::npos)
                text.remove_prefix(cut + 1);
            if (!text.empty() && !self->quitting)
                self->lastReply = replyLineText(text);
            return 0;
        }
        if (type != CURLINFO_HEADER_OUT)
            return 0;
        const std::string_view line(data, size);
        if (line.substr(0, 4) == "QUIT")
            self->quitting = true;
        for (std::string_view verb : kVerbs) {
            if (line.size() >= verb.size() && line.substr(0, verb.size()) == verb &&
                (line.size() == verb.size() || line[verb.size()] == ' ' || line[verb.size()] == '\r')) {
                self->lastCommand = std::string(verb);
                break;
            }
        }
        return 0;
    }
    static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* self = static_cast<Impl*>(user);
        if (std::chrono::steady_clock::now() > self->deadline) {
            self->overDeadline = true;
            return 1; // abort: libcurl then drops the connection
        }
        if (self->idle && *self->idle)
            (*self->idle)();
        return 0;
    }
    // Ends the connection without waiting for any answer: the socket is shut
    // down first, so the QUIT libcurl sends while cleaning up fails at once
    // instead of waiting for a server that no longer answers.
    void drop() {
        if (!curl)
            return;
        curl_socket_t socket = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD)
            ::shutdown(socket, SHUT_RDWR);
        curl_easy_cleanup(curl);
        curl = nullptr;
    }
};

Session::Session(ServerSettings settings) : settings_(std::move(settings)), impl_(std::make_unique<Impl>()) {
    mailcurl::globalInit();
}

Session::~Session() {
    close();
}

void Session::close() {
    if (!impl_->curl)
        return;
    // The QUIT goes out, but its answer is not awaited: the reading side is
    // shut first, so the library sees the end of the connection at once
    // instead of waiting up to the message time-out for a server that never
    // answers. Everything the run needed was answered before.
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(impl_->curl, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD)
        ::shutdown(socket, SHUT_RD);
    curl_easy_cleanup(impl_->curl);
    impl_->curl = nullptr;
}

void Session::drop() {
    impl_->drop();
}

SendResult Session::send(const std::string& from, const std::string& to, const std::string& message) {
    SendResult result;
    auto fail = [&](Outcome outcome, Failure failure, std::string text) {
        result.outcome = outcome;
        result.failure = failure;
        result.text = std::move(text);
        return result;
    };
    if (!wireSafeAddress(from) || !wireSafeAddress(to))
        return fail(Outcome::OtherFailed, Failure::Other, "メールアドレスに使えない文字があります");
    if (!serverNameAcceptable(settings_.server))
        return fail(Outcome::ConnectionFailed, Failure::BadServerName, "SMTPサーバー名が正しくありません");
    if (settings_.port <= 0 || settings_.port > 65535)
        return fail(Outcome::ConnectionFailed, Failure::Connect, "ポート番号が正しくありません");

    const bool login = settings_.auth != AuthKind::None && !settings_.account.empty();
    const bool implicitTls = settings_.auth == AuthKind::LoginTls &&
                             std::find(settings_.implicitTlsPorts.begin(), settings_.implicitTlsPorts.end(),
                                       settings_.port) != settings_.implicitTlsPorts.end();

    CURL* curl = mailcurl::openHandle(impl_->curl); // a reset handle keeps the open connection
    if (!curl)
        return fail(Outcome::OtherFailed, Failure::Other, "送信の準備ができませんでした");
    impl_->lastCommand.clear();
    impl_->lastReply.clear();
    impl_->quitting = false;
    impl_->idle = &idle_;

    long useSsl = CURLUSESSL_NONE;
    if (settings_.auth == AuthKind::Login)
        useSsl = login ? CURLUSESSL_ALL : CURLUSESSL_TRY;
    else if (settings_.auth == AuthKind::LoginTls && !implicitTls)
        useSsl = CURLUSESSL_ALL;
    mailcurl::CallSetUp setUp;
    setUp.url = std::string(implicitTls ? "smtps://" : "smtp://") + settings_.server + ":" +
                std::to_string(settings_.port);
    setUp.protocols = "smtp,smtps";
    setUp.errors = impl_->errors;
    setUp.connectTimeout = settings_.connectTimeout;
    setUp.caFile = &settings_.caFile;
    setUp.useSsl = useSsl;
    if (login) {
        setUp.user = &settings_.account;
        setUp.password = &settings_.password;
    }
    setUp.hooksOf(impl_.get());
    mailcurl::applySetUp(curl, setUp);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.messageTimeout.count()));
    // Every single answer of the server within the message time-out too (the
    // library's own default waits two minutes for each, the QUIT included).
    const auto replySeconds = std::max<long>(
        1, static_cast<long>(std::chrono::ceil<std::chrono::seconds>(settings_.messageTimeout).count()));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, replySeconds);
    impl_->overDeadline = false;
    impl_->deadline = std::chrono::steady_clock::now() + settings_.messageTimeout + kQuitGrace;
    const std::string mailFrom = "<" + from + ">";
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.c_str());
    curl_slist* recipients = curl_slist_append(nullptr, ("<" + to + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    Upload upload{&message, 0, &endOfData_, false, false};
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));

    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    long reply = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
    // Options that point into this call's locals are dropped at once.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    mailcurl::clearAfterCall(curl);

    result.code = static_cast<int>(code);
    result.replyCode = static_cast<int>(reply);
    result.dataEnded = upload.ended;
    result.command = impl_->lastCommand;
    result.reply = impl_->lastReply;
    if (code == CURLE_OK && !impl_->overDeadline)
        return result;
    // After any failure the connection is not used again, nor politely
    // closed: a server that timed out may never answer a QUIT.
    impl_->drop();
    if (impl_->overDeadline)
        return fail(Outcome::ConnectionFailed, Failure::Timeout, "SMTPサーバーが時間内に応答しませんでした");

    const std::string library = impl_->errors[0] ? impl_->errors : curl_easy_strerror(code);
    const std::string replyText =
        reply ? " (" + result.command + " " + std::to_string(reply) + ")" : std::string();
    if (mailcurl::isTlsFailure(code))
        return fail(Outcome::ConnectionFailed, Failure::Tls,
                    "SMTPサーバーとの暗号化接続(証明書の確認)に失敗しました: " + library);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return fail(Outcome::ConnectionFailed, Failure::Resolve, "SMTPサーバーが見つかりません");
    case CURLE_COULDNT_CONNECT:
        return fail(Outcome::ConnectionFailed, Failure::Connect, "SMTPサーバーに接続できません");
    case CURLE_OPERATION_TIMEDOUT:
        return fail(Outcome::ConnectionFailed, Failure::Timeout, "SMTPサーバーが時間内に応答しませんでした");
    case CURLE_USE_SSL_FAILED:
        if (settings_.auth == AuthKind::Login)
            return fail(
                Outcome::ConnectionFailed, Failure::NoTlsForLogin,
                "SMTPサーバーが暗号化(STARTTLS)に対応していないため、パスワードを送らずに中止しました");
        return fail(Outcome::ConnectionFailed, Failure::TlsRequired,
                    "SMTPサーバーが暗号化(STARTTLS)に対応していません");
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
        return fail(Outcome::ConnectionFailed, Failure::Login,
                    "SMTPサーバーにログインできません(アカウントかパスワードが違います)");
    case CURLE_ABORTED_BY_CALLBACK:
        if (upload.refused)
            return fail(Outcome::OtherFailed, Failure::Other,
                        "送信の記録ができないため、このメールの送信を中止しました");
        break;
    default:
        break;
    }
    const bool refused = reply >= 400 && reply < 600;
    const bool transport = code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR || code == CURLE_GOT_NOTHING ||
                           code == CURLE_PARTIAL_FILE || code == CURLE_UPLOAD_FAILED ||
                           code == CURLE_WEIRD_SERVER_REPLY;
    if (transport && !refused && !result.command.empty() && result.command != "EHLO" && result.command != "HELO" &&
        result.command != "STARTTLS")
        return fail(Outcome::ConnectionFailed, Failure::Broken,
                    "SMTPサーバーとの接続が切れました (" + result.command + "): " + library);
    if (result.command == "RCPT") {
        if (reply >= 500 && reply < 600)
            return fail(Outcome::RecipientRefused, Failure::Recipient,
                        "宛先を受け付けませんでした" + replyText);
        return fail(Outcome::OtherFailed, Failure::Recipient, "宛先を受け付けませんでした" + replyText);
    }
    if (result.command == "MAIL")
        return fail(Outcome::OtherFailed, Failure::Sender, "差出人を受け付けませんでした" + replyText);
    if (result.command == "DATA")
        return fail(Outcome::OtherFailed, Failure::Data, "メールを受け付けませんでした" + replyText);
    if (result.command == "AUTH")
        return fail(Outcome::ConnectionFailed, Failure::Login,
                    "SMTPサーバーにログインできません" + replyText);
    if (result.command.empty() || result.command == "EHLO" || result.command == "HELO" ||
        result.command == "STARTTLS")
        return fail(Outcome::ConnectionFailed, Failure::Connect,
                    "SMTPサーバーとの接続に失敗しました: " + library);
    return fail(Outcome::OtherFailed, Failure::Other, library);
}

} // namespace tmv::smtp
