// The log viewer members of the web-sending programs: the one viewer of
// mail/send/LogViewer.h configured for the web-send, fetch and stop-notice
// logs (each shows at most the newest 32,000 lines of a month).
#pragma once

#include "mail/send/LogViewer.h"

namespace tmv::websend {

const mail::LogViewerMember& webSendLogMember(); // FRM_WBXL0204, WEB<YYYYMM>.TXT
const mail::LogViewerMember& fetchLogMember();   // FRM_WBXL1105, WER<YYYYMM>.TXT
const mail::LogViewerMember& stopLogMember();    // FRM_WBXL0304, STP<YYYYMM>.TXT

} // namespace tmv::websend
