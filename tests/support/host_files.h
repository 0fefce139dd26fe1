// What Wine cannot stage itself, done on the host it runs on: a symbolic
// link where a folder or file goes, a folder's mode that lets every account
// write (which Wine shows as such an access list).
#pragma once

#include <string>

// The host's path of a Windows path (Wine's own mapping), "" when it has none.
std::string HostPathOf(const std::string& windowsPath);
// Runs `command` with the host's /bin/sh -c, 30 s at most; whether it ended with 0.
bool RunOnHost(const std::string& command);
// A host command's word for `text`, in single quotes.
std::string HostQuoted(const std::string& text);
