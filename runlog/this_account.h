// The account this process runs as, read once from its token: for the
// machine-wide folders' checks and for the names of an account's own files.
#pragma once

#include <windows.h>

#include <string>

namespace runlog {

class ThisAccount {
public:
    ThisAccount();
    ThisAccount(const ThisAccount&) = delete;
    ThisAccount& operator=(const ThisAccount&) = delete;

    // The account's SID (nullptr when the token could not be read); it lives as long as this object.
    PSID Sid() const { return m_sid; }
    // The SID as text ("S-1-5-21-..."), "" when it cannot be read.
    std::wstring SidText() const;

private:
    alignas(8) BYTE m_buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    PSID m_sid = nullptr;
};

}  // namespace runlog
