// A library with a dependency of its own (search_probe_dep.dll).
extern "C" __declspec(dllimport) int search_probe_dep_value();

extern "C" __declspec(dllexport) int search_probe_value() { return search_probe_dep_value() + 1; }
