// The cross-apartment hosts: the module registered in this build's prefix, the simulated
// camera library, and the program's own STA that pumps while another apartment calls in.
#ifndef KAM_TESTS_WIN_APARTMENTS_H
#define KAM_TESTS_WIN_APARTMENTS_H

#include <windows.h>
#include <ole2.h>

#include <string>

#define KAMCONTROL_TYPELIB_ENUMS
#include "KamControl_h.h"
#include "pump.h"
#include "shell/com.h"
#include "sim.h"
#include "win_test.h"

inline HRESULT KamStatus(unsigned status) { return status ? (HRESULT)(0x80040000u | status) : S_OK; }

#endif
