/*
 * Stores one id as a line of text in a file of the local folder and reads it back; a write that
 * throws becomes false, a file that cannot be read becomes 0.
 */
#include "mail/timed/TimedChain.h"

#include "foundation/TextUtil.h"
#include "platform/records/FileOps.h"

namespace tmv::mail {

bool writeDispatchedId(const std::filesystem::path& localDir, long id) {
    try {
        records::replaceFileAtomically(localDir / std::string(kDispatchedIdName), std::to_string(id) + "\r\n");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

long readDispatchedId(const std::filesystem::path& localDir) {
    const auto bytes = records::readWholeFile(localDir / std::string(kDispatchedIdName));
    return bytes ? static_cast<long>(foundation::numericValue(*bytes)) : 0;
}

} // namespace tmv::mail
