// Starting another program without ending this one: used by the spreadsheet
// programs, the print programs and the send chain.
#pragma once
#include <string>
#include <string_view>

namespace tmv::foundation {

// Starts the program by its code and returns (the caller goes on, e.g. to
// open the book it wrote, and ends itself). A code that is not a startable
// program: "ｴﾗｰ53:<code>がありません" and the end of this process. Any other
// failure returns without a message.
void SP_RunProgramAndReturn(std::string_view code);

} // namespace tmv::foundation
