#include "this_account.h"

#include <sddl.h>

#include "classlib/scoped_win.h"

namespace runlog {

ThisAccount::ThisAccount() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    const CScopedHandle owned(token);
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, m_buffer, sizeof m_buffer, &size))
        m_sid = reinterpret_cast<TOKEN_USER*>(m_buffer)->User.Sid;
}

std::wstring ThisAccount::SidText() const {
    wchar_t* text = nullptr;
    if (m_sid == nullptr || !ConvertSidToStringSidW(m_sid, &text)) return std::wstring();
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

}  // namespace runlog
