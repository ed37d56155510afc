// The class object of each class: a cached class factory bound to the class's instance
// creator. Its count is interlocked; the module stays loaded while anybody but the class
// table holds it (the count going from 1 to 2 takes the module lock, from 2 to 1 gives it
// back), and it is freed at 0.
#ifndef KAM_SERVER_CLASS_FACTORY_H
#define KAM_SERVER_CLASS_FACTORY_H

#include "module.h"

// KamClassEntry::pfnGetClassObject: a new factory over `creator`, asked for riid.
HRESULT KamCreateClassFactory(KamCreatorFn creator, REFIID riid, void **ppv);

#endif
