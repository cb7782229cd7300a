/*
 * Prepares one libcurl easy handle for repeated calls. A session gets the handle from openHandle,
 * lets applySetUp write the common options, adds its own, performs the transfer and then runs
 * clearAfterCall. The reset in openHandle wipes earlier options, so applySetUp has to follow it
 * for every call.
 */
#include "platform/mail/CurlSetUp.h"

#include <mutex>

namespace tmv::mailcurl {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURL* openHandle(CURL*& handle) {
    if (!handle)
        handle = curl_easy_init();
    else
        curl_easy_reset(handle);
    return handle;
}

void applySetUp(CURL* curl, const CallSetUp& setUp) {
    // Emptied so that text from an earlier call is not taken for this one's; Pop3Session falls
    // back to curl_easy_strerror when it stays empty.
    if (setUp.errors)
        setUp.errors[0] = '\0';
    // libcurl copies string options, but keeps the error buffer and hook data as bare pointers,
    // which must outlive the transfer.
    curl_easy_setopt(curl, CURLOPT_URL, setUp.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, setUp.protocols);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, setUp.errors);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(setUp.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (setUp.caFile && !setUp.caFile->empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, setUp.caFile->c_str());
    curl_easy_setopt(curl, CURLOPT_USE_SSL, setUp.useSsl);
    if (setUp.user) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, setUp.user->c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, setUp.password ? setUp.password->c_str() : "");
    }
    // libcurl calls the debug hook only while VERBOSE is on, and the progress hook below only
    // while NOPROGRESS is 0.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, setUp.trace);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, setUp.hookData);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, setUp.progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, setUp.hookData);
}

void clearAfterCall(CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "");
}

// CURLE_USE_SSL_FAILED gives false here, which lets Pop3Session report a server without STLS as
// TlsRequired instead of Tls.
bool isTlsFailure(CURLcode code) {
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return true;
    default:
        return false;
    }
}

} // namespace tmv::mailcurl
