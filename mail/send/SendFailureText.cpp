#include "mail/send/SendFailureText.h"

namespace tmv::mail {

namespace {

// The server's own answer, with its text, for whoever helps the clerk;
// never the library's internal number.
std::string replyLine(const smtp::SendResult& failure) {
    if (failure.replyCode <= 0)
        return {};
    return "\n（サーバーの応答：" + smtp::replySummary(failure) + "）";
}

} // namespace

std::string sendFailureWords(const smtp::SendResult& failure) {
    using smtp::Failure;
    if (failure.failure == Failure::None)
        return {};
    if (failure.refusedForNow())
        // A 4xx at any step (the greeting, STARTTLS, the login, MAIL, RCPT,
        // the end of the data): the server refuses for now (greylisting, a
        // full queue, a server about to close); nothing in the settings or
        // the mail is wrong.
        return "メールサーバーが今は受け付けませんでした（一時的な拒否）。\n"
               "しばらくしてからもう一度送信してください。" +
               replyLine(failure);
    std::string words;
    switch (failure.failure) {
    case Failure::BadServerName:
    case Failure::Resolve:
        words = "メールサーバー（SMTPサーバー）が見つかりませんでした。\n"
                "店情報設定のSMTPサーバー名と、このパソコンのネットワーク接続を確認してください。";
        break;
    case Failure::Connect:
        words = "メールサーバー（SMTPサーバー）に接続できませんでした。\n"
                "店情報設定のSMTPサーバー名とポート番号、このパソコンのネットワーク接続を確認してください。";
        break;
    case Failure::Timeout:
        words = "メールサーバーから応答がありませんでした。\n"
                "しばらくしてからもう一度送信してください。続くときはプロバイダにお問い合わせください。";
        break;
    case Failure::Tls:
        words = "メールサーバーの証明書を確認できなかったため、暗号化接続(TLS)ができませんでした。\n"
                "店情報設定のSMTPサーバー名とポート番号を確認してください。";
        break;
    case Failure::TlsRequired:
    case Failure::NoTlsForLogin:
        words = "メールサーバーと暗号化接続(TLS)ができませんでした。\n"
                "店情報設定のSMTPサーバー名・ポート番号・認証方式を確認してください。";
        break;
    case Failure::Login:
        words = "メールサーバーにログインできませんでした。\n"
                "店情報設定のアカウントとパスワードを確認してください。";
        break;
    case Failure::Broken:
        // The server took the connection and then broke it: the settings
        // are not in question.
        words = "送信の途中でメールサーバー（SMTPサーバー）との接続が切れました。\n"
                "送信できなかったお客様には、しばらくしてからもう一度送信すると送られます。";
        break;
    case Failure::Sender:
        words = "メールサーバーが差出人のアドレスを受け付けませんでした。\n"
                "店情報設定の差出人アドレスを確認してください。";
        break;
    case Failure::Recipient:
        words = "メールサーバーが宛先のアドレスを受け付けませんでした。\n"
                "宛先のメールアドレスを確認してください。";
        break;
    case Failure::Data:
        words = "メールサーバーがメールを受け付けませんでした。\n"
                "メールのタイトルと本文を確認してください。続くときはプロバイダにお問い合わせください。";
        break;
    case Failure::Other:
    default:
        words = "メールを送信できませんでした。\n"
                "しばらくしてからもう一度送信してください。続くときはプロバイダにお問い合わせください。";
        break;
    }
    return words + replyLine(failure);
}

} // namespace tmv::mail
