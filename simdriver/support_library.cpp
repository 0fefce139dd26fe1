// vqlsupport.dll: a small library of the stand-in's own, which one build of
// the stand-in imports (as a vendor's library may bring libraries of its
// own), so that tests can show where the tool lets it come from.
extern "C" __declspec(dllexport) int VqlSupportVersion(void) {
    return 1;
}
