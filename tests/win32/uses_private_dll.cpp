// A program that imports a non-system DLL, for the negative case of the import check.
extern "C" __declspec(dllimport) int private_dll_answer();

int main() { return private_dll_answer() == 42 ? 0 : 1; }
