#include "app_name.h"

CString AppNameFromModulePath(const char* modulePath) {
    CString path(modulePath);
    // Either separator may end the directory part.
    int slash = path.ReverseFind('\\');
    const int forward = path.ReverseFind('/');
    if (forward > slash) slash = forward;
    CString name = path.Mid(slash + 1);
    const int dot = name.ReverseFind('.');
    if (dot > 0) name = name.Left(dot);
    return name;
}

namespace {
CString g_strCurrentAppName;
}

const char* AfxGetAppName() {
    return g_strCurrentAppName;
}

void AfxSetAppName(const char* name) {
    g_strCurrentAppName = name;
}
