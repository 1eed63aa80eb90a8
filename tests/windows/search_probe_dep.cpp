// A library that search_probe.dll needs: where the loader looks for it is
// what the library loader's test checks.
extern "C" __declspec(dllexport) int search_probe_dep_value() { return 42; }
