// The libcurl set-up shared by the SMTP and POP3 sessions: the one global
// initialisation, the handle kept for a session's connection, the options of
// every call (address, protocols, time-out, certificate checks, TLS demand,
// login, trace and progress hooks) and the options dropped after it.
//
// Certificates are always verified (peer and host name); a CA file only adds
// trusted certificates. The password is handed to libcurl for the call and
// cleared from the handle right after it. Internal to platform/mail: the
// sessions' headers keep libcurl out of their callers.
//
// Nothing here fails but the handle's creation (openHandle returns null).
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>

namespace tmv::mailcurl {

// The options a session sets before each call.
struct CallSetUp {
    std::string url;            // "smtp://host:port", "pop3s://host:port/1", ...
    const char* protocols = ""; // CURLOPT_PROTOCOLS_STR
    char* errors = nullptr;     // CURL_ERROR_SIZE bytes, emptied here
    std::chrono::milliseconds connectTimeout{0};
    const std::string* caFile = nullptr; // "" or null: the system's store only
    long useSsl = CURLUSESSL_ALL;
    const std::string* user = nullptr; // null: no login
    const std::string* password = nullptr;
    curl_debug_callback trace = nullptr;
    curl_xferinfo_callback progress = nullptr;
    void* hookData = nullptr; // handed to both hooks

    // The hooks of a session's state: its static members trace and progress,
    // each handed `state`.
    template <class State> void hooksOf(State* state) {
        trace = &State::trace;
        progress = &State::progress;
        hookData = state;
    }
};

// curl_global_init, once per process.
void globalInit();

// The session's handle, made at the first call and reset for every later one
// (the reset keeps the open connection). Null when libcurl cannot make one.
CURL* openHandle(CURL*& handle);

// Sets the options of one call.
void applySetUp(CURL* curl, const CallSetUp& setUp);

// Drops what pointed into the call (error buffer) and the password.
void clearAfterCall(CURL* curl);

// Whether a failure is one of the TLS handshake or certificate check.
bool isTlsFailure(CURLcode code);

} // namespace tmv::mailcurl
