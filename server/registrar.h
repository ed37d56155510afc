// The registration-script interpreter. The module's scripts (resources of type "REGISTRY")
// name every key and value the classes own and how each is removed; this runs them in
// register or unregister mode.
//
// Script form (whitespace separates tokens; names and values in single quotes may hold
// spaces, a quote inside them is doubled):
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove {guid} = s 'Description'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Apartment'
//               }
//           }
//       }
//   }
//
// A key marked ForceRemove is deleted with its subtree before it is written and at
// unregistration; NoRemove is never deleted; any other key is created at registration and
// removed at unregistration unless keys the script does not name remain below it. Values
// are strings (s) or 32-bit numbers (d).
//
// At unregistration the script's keys in the per-view roots of HKCR (CLSID, Interface...)
// go first; its other keys (ProgIDs), which 32- and 64-bit programs share, stay while the
// other view still holds one of the script's keys in a per-view root: the other build of
// the module is registered and uses them.
//
// Replacement variables (%NAME%, case-insensitive; %% is one percent sign) stand only inside
// quoted values, and their text is data of that one value: it cannot end the value, name a
// key or add one. The values are given in the script's own quoting (quotes doubled), as the
// module's variables are.
#ifndef KAM_SERVER_REGISTRAR_H
#define KAM_SERVER_REGISTRAR_H

#include <windows.h>

#include <stddef.h>

struct KamRegVariable {
    const wchar_t *name;
    const wchar_t *value;
};

// Runs `script` (length characters) against `root`, which stands for HKCR in the script.
// Every failure stops the run and is returned; a script that does not parse changes
// nothing.
HRESULT KamRunRegistryScript(const wchar_t *script, size_t length, const KamRegVariable *vars, size_t varCount,
                             bool bRegister, HKEY root);

// Runs the module's script resource `id` against HKEY_CLASSES_ROOT with the variables
// Module and Module_Raw (the module's path, quotes doubled) and APPID (empty).
HRESULT KamUpdateRegistryFromResource(UINT id, bool bRegister);
// The same for a script the module holds as text.
HRESULT KamUpdateRegistryFromScript(const wchar_t *script, size_t length, bool bRegister);

#endif
