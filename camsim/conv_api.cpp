// The library's conversion handles: KAMCreateConvHandle, KAMColorConvSetBMPINFO,
// KAMColorConvExec, KAMCloseConvHandle, and the count of open handles for leak checks.
#include "behaviour.h"
#include "convert.h"
#include "kamsim.h"
#include "sim_core.h"

#include "../platform/platform.h"

#include <map>
#include <memory>
#include <new>

namespace kamsim {
namespace {

// Handles are never 0 and never given twice while open. A conversion in progress keeps its
// tables alive even when another thread closes the handle meanwhile.
class ConvHandleTable {
public:
    ConvHandleTable() { m_lock.Init(); }

    // Takes the tables by value and moves them into the map. Inserting can throw std::bad_alloc,
    // which leaves no entry behind and passes to the caller.
    KAMHANDLE Add(std::shared_ptr<const ConvTables> t)
    {
        PlatLockHolder hold(m_lock);
        KAMHANDLE h;
        // Once the counter has wrapped, it can reach 0 or a handle that is still open; both are
        // skipped. The first two handles are 0x00C00001 and 0x00C00002.
        do {
            h = m_next++;
        } while (h == 0 || m_handles.count(h) != 0);
        m_handles[h] = std::move(t);
        return h;
    }

    // Returns a second owner of the tables, so the caller can use them after the lock is released.
    // An unknown or closed handle gives null.
    std::shared_ptr<const ConvTables> Find(KAMHANDLE h)
    {
        PlatLockHolder hold(m_lock);
        auto it = m_handles.find(h);
        return it == m_handles.end() ? nullptr : it->second;
    }

    bool Remove(KAMHANDLE h)
    {
        // Declared before the lock holder because locals are destroyed in reverse order: the lock
        // is released first, then the tables.
        std::shared_ptr<const ConvTables> last;
        PlatLockHolder hold(m_lock);
        auto it = m_handles.find(h);
        if (it == m_handles.end())
            return false;
        last = std::move(it->second); // freed after the lock is left
        m_handles.erase(it);
        return true;
    }

    uint32_t Count()
    {
        PlatLockHolder hold(m_lock);
        return (uint32_t)m_handles.size();
    }

private:
    PlatLock m_lock;
    KAMHANDLE m_next = 0x00C00001u; // apart from camera handles, so that a mix-up fails
    std::map<KAMHANDLE, std::shared_ptr<const ConvTables>> m_handles;
};

ConvHandleTable &Handles()
{
    static ConvHandleTable *t = new ConvHandleTable; // never destroyed: library threads may outlive main
    return *t;
}

} // namespace
} // namespace kamsim

using namespace kamsim;

KAM_EXPORT KAMBOOL KAMAPI KAMCreateConvHandle(KAMHANDLE *phConv, uint32_t convMode, uint32_t shiftID,
                                              const KAM_CONVPARAM *pParam)
{
    const KAM_OPERATION op = KAMOP_KAMCreateConvHandle;
    // From here on the conversion settings come from this copy, not from the caller's memory.
    KAM_CONVPARAM param = pParam ? *pParam : kConvDefaultParam;
    KAMBOOL result;
    if (Enter(op, {convMode, shiftID}, pParam ? &param : nullptr, pParam ? (uint32_t)sizeof param : 0, &result) ==
        Gate::Done)
        return result;
    if (!phConv)
        return Fail(op, STATUSKAMA_PARAMETER_ERROR);
    *phConv = 0;
    // Every failure from here on leaves the caller's handle at 0, since it is set only once Add
    // has returned.
    ConvSettings s;
    s.convMode = convMode;
    s.shiftID = shiftID;
    s.hasParam = pParam != nullptr;
    s.param = param;
    ConvTables tables;
    // Fails only for a conversion mode outside the mode table. A shiftID above 8 counts as 8:
    // shiftID 2 gives a right shift of 6, shiftID 10 a shift of 0.
    if (!ConvPrepare(s, &tables))
        return Fail(op, STATUSKAMA_PARAMETER_ERROR);
    std::shared_ptr<const ConvTables> t;
    try {
        t = std::make_shared<const ConvTables>(tables);
    } catch (const std::bad_alloc &) {
        return Fail(op, STATUSKAMA_ALLOCATE_ERROR);
    }
    // Adding the map entry allocates as well, so it needs its own handler to turn an exception
    // into a status.
    try {
        *phConv = Handles().Add(std::move(t));
    } catch (const std::bad_alloc &) {
        return Fail(op, STATUSKAMA_ALLOCATE_ERROR);
    }
    return Finish(op, KAM_TRUE);
}

KAM_EXPORT KAMBOOL KAMAPI KAMColorConvSetBMPINFO(KAMHANDLE hConv, uint32_t width, uint32_t height, KAM_BITMAPINFO *pBmi)
{
    const KAM_OPERATION op = KAMOP_KAMColorConvSetBMPINFO;
    KAMBOOL result;
    if (Enter(op, {hConv, width, height}, pBmi, pBmi ? (uint32_t)sizeof *pBmi : 0, &result) == Gate::Done)
        return result;
    std::shared_ptr<const ConvTables> t = Handles().Find(hConv);
    if (!t || !pBmi)
        return Fail(op, STATUSKAMA_PARAMETER_ERROR);
    // Rejects a zero size or an image above 0x7FFFFFFF bytes before writing to pBmi. A 640 x 480
    // bitmap at 24 bits has rows of 1920 bytes and a size of 921600.
    if (!ConvFillBitmapInfo(*t, width, height, pBmi))
        return Fail(op, STATUSKAMA_PARAMETER_ERROR);
    BitmapInfoAnswer(pBmi);
    return Finish(op, KAM_TRUE);
}

KAM_EXPORT KAMBOOL KAMAPI KAMColorConvExec(KAMHANDLE hConv, uint32_t width, uint32_t height, const KAM_CONVEXEC *pExec,
                                           const void *pSrc, void *pDst)
{
    const KAM_OPERATION op = KAMOP_KAMColorConvExec;
    KAM_CONVEXEC exec = {0, 0, 0};
    if (pExec)
        exec = *pExec;
    KAMBOOL result;
    if (Enter(op, {hConv, width, height}, pExec ? &exec : nullptr, pExec ? (uint32_t)sizeof exec : 0, &result) ==
        Gate::Done)
        return result;
    std::shared_ptr<const ConvTables> t = Handles().Find(hConv);
    if (!t || !pExec)
        return Fail(op, STATUSKAMA_PARAMETER_ERROR);
    // Runs outside the table lock, so conversions on several threads don't wait for each other
    // here. No buffer lengths are passed: pSrc must hold the whole frame and pDst every padded
    // bitmap row.
    if (!ConvExecute(*t, width, height, exec.ColorID, exec.CFilterID, pSrc, pDst))
        return Fail(op, STATUSKAMA_PARAMETER_ERROR);
    return Finish(op, KAM_TRUE);
}

KAM_EXPORT KAMBOOL KAMAPI KAMCloseConvHandle(KAMHANDLE hConv)
{
    const KAM_OPERATION op = KAMOP_KAMCloseConvHandle;
    KAMBOOL result;
    if (Enter(op, {hConv}, nullptr, 0, &result) == Gate::Done)
        return result;
    // Closing the same handle a second time finds no entry and reports a parameter error.
    if (!Handles().Remove(hConv))
        return Fail(op, STATUSKAMA_PARAMETER_ERROR);
    return Finish(op, KAM_TRUE);
}

// Counts table entries, so a handle closed during a conversion no longer counts even though its
// tables are still in use.
KAM_EXPORT uint32_t KAMAPI KAMSimOpenConvHandles(void) { return Handles().Count(); }
