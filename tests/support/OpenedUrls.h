// The addresses and files a program would open with the desktop's viewer or
// browser, recorded instead while this lives (foundation::setOpenUrlHook; each
// counts as opened). The hook goes with it. Header only: for tests that link
// the foundation.
#pragma once

#include "foundation/OpenDoc.h"

#include <string>
#include <vector>

namespace tmv::test {

class OpenedUrls : public std::vector<std::string> {
public:
    OpenedUrls() {
        foundation::setOpenUrlHook([this](const std::string& url) {
            push_back(url);
            return true;
        });
    }
    ~OpenedUrls() { foundation::setOpenUrlHook({}); }
    OpenedUrls(const OpenedUrls&) = delete;
    OpenedUrls& operator=(const OpenedUrls&) = delete;
};

} // namespace tmv::test
