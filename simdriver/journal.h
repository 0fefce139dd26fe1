// The stand-in's journal: one line per driver call (or event), appended to the
// file named by VQLSIM_JOURNAL and flushed at once; safe across threads.
// Each line begins with the milliseconds since the process was created.
#pragma once

#include <string>

void JournalLine(const std::string& text);
