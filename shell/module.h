// What the shell needs of the module it is linked into (server/module.cpp provides it): the
// lock count that keeps the module loaded while an object lives, and the module's handle.
#ifndef KAM_SHELL_MODULE_H
#define KAM_SHELL_MODULE_H

#include <windows.h>

// Interlocked; the count decides DllCanUnloadNow. Objects, handed-out class objects, server
// locks and the module's windows each hold one.
LONG KamModuleLock();
LONG KamModuleUnlock();
// The module's own load address: its file name and its resources.
HINSTANCE KamModuleInstance();

#endif
