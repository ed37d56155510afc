// The module under test as the Windows test programs load it: KamControl.DLL (and KAM.dll)
// from the program's own folder, where the build puts them, and its entry points by name.
#ifndef KAM_TESTS_WIN_COMMON_PROGRAM_H
#define KAM_TESTS_WIN_COMMON_PROGRAM_H

#include <windows.h>

#include <string>

// The folder of the running program, with a trailing backslash.
std::wstring ProgramFolder();

// KamControl.DLL from the program's folder, loaded as a host loads it; null, with a line
// saying so, when it cannot be.
HMODULE LoadControlModule();

// One of the module's entry points that take nothing (DllRegisterServer, ...); the code of
// ERROR_PROC_NOT_FOUND when the module has no such export.
HRESULT CallEntry(HMODULE module, const char *name);

// DllRegisterServer, as an installer runs it; false, with a line giving its result, when it
// fails.
bool RegisterControlModule(HMODULE module);

// A host program's start: this thread a single-threaded apartment (which pumps while it
// waits), the module registered as an installer would register it, so that the component
// runtime loads this same file by the path the registry holds, and the simulator's control
// functions found. False, with a line saying why, when any of it fails.
bool StartRegisteredHost();
// Its end: the module unregistered, the apartment left.
void EndRegisteredHost();

#endif
