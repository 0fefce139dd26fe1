// In the build of the stand-in that imports vqlsupport.dll: one call into it
// when the library is loaded, so that the import stays.
extern "C" __declspec(dllimport) int VqlSupportVersion(void);

namespace {
const int g_supportVersion = VqlSupportVersion();
}  // namespace
