// A DLL of the project's own, which no shipped program may depend on.
extern "C" __declspec(dllexport) int private_dll_answer() { return 42; }
