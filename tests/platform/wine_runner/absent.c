/* A DLL the build keeps out of the folder of the program that needs it. */
__declspec(dllexport) int zpk_absent_value(void) { return 42; }
