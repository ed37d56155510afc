// The cross-apartment hosts: the module registered in this build's prefix, the simulated
// camera library, and the program's own STA that pumps while another apartment calls in.
#ifndef KAM_TESTS_WIN_APARTMENTS_H
#define KAM_TESTS_WIN_APARTMENTS_H

#include <windows.h>
#include <ole2.h>

#include <string.h>

#include <string>
#include <vector>

#define KAMCONTROL_TYPELIB_ENUMS
#include "KamControl_h.h"
#include "pump.h"
#include "shell/com.h"
#include "sim.h"
#include "win_test.h"

// A caller's buffer of `n` elements, filled, between guard bytes.
const BYTE kFill = 0xAB, kGuard = 0xCD;
const size_t kGuardBytes = 256;

template <class E>
struct Guarded {
    std::vector<BYTE> mem;
    size_t count;
    explicit Guarded(size_t n) : mem(n * sizeof(E) + 2 * kGuardBytes, kGuard), count(n)
    {
        memset(Bytes(), kFill, n * sizeof(E));
    }
    BYTE *Bytes() { return mem.data() + kGuardBytes; }
    const BYTE *Bytes() const { return mem.data() + kGuardBytes; }
    E *Data() { return reinterpret_cast<E *>(Bytes()); }
    bool GuardsIntact() const
    {
        for (size_t i = 0; i < kGuardBytes; i++)
            if (mem[i] != kGuard || mem[mem.size() - 1 - i] != kGuard)
                return false;
        return true;
    }
    // Bytes [from, to) all still the fill.
    bool Untouched(size_t from, size_t to) const
    {
        for (size_t i = from; i < to; i++)
            if (Bytes()[i] != kFill)
                return false;
        return true;
    }
    bool Untouched() const { return Untouched(0, count * sizeof(E)); }
};

// Some byte in [from, to) was written.
template <class E>
bool Written(const Guarded<E> &g, size_t from, size_t to)
{
    return !g.Untouched(from, to);
}

// Runs a host's thread procedure while this apartment pumps, until the host sets its done
// event; the host's own calls must then have succeeded (h.got).
template <class H>
void RunHostThread(H &h, LPTHREAD_START_ROUTINE proc)
{
    h.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE t = CreateThread(nullptr, 0, proc, &h, 0, nullptr);
    KAM_REQUIRE(t != nullptr);
    PumpUntil(h.done);
    KAM_EXPECT_EQ(WaitForSingleObject(t, 60000), (DWORD)WAIT_OBJECT_0);
    CloseHandle(t);
    CloseHandle(h.done);
    KAM_EXPECT_HR(h.got, S_OK);
}

#endif
