// The registrar runs inside this program too, for its own tests: it asks its module for a
// handle and a lock count, which this program answers for itself.
#include <windows.h>

#include "../../../shell/module.h"

static volatile LONG g_lock;

LONG KamModuleLock() { return InterlockedIncrement(&g_lock); }

LONG KamModuleUnlock() { return InterlockedDecrement(&g_lock); }

HINSTANCE KamModuleInstance() { return GetModuleHandleW(nullptr); }
