// The native host binding of the bus control used by the tests, and a recording sink.
#ifndef KAM_TESTS_BUS_NATIVE_H
#define KAM_TESTS_BUS_NATIVE_H

#include "bus/kcom.h"
#include "bus/kcom_event.h"
#include "camsim/kamsim.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Events are fired on the library's thread, as the callback delivers them.
class CNativeComm : public CKComEvent<CNativeComm>, public CKCom<CNativeComm> {};

// Deliveries in the order they happened, over every sink of a test.
struct EventLog {
    struct Entry {
        std::string sink;
        int32_t dispid;
        std::thread::id thread;
        bool wellFormed; // null IID, user-default locale, method call, empty arguments, no outputs
    };

    void Add(Entry e)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_entries.push_back(std::move(e));
    }
    std::vector<Entry> Entries()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_entries;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_entries.clear();
    }
    // "a:1 b:1" style summary: sink name and dispatch id per delivery.
    std::string Summary()
    {
        std::string out;
        for (const Entry &e : Entries())
            out += (out.empty() ? "" : " ") + e.sink + ":" + std::to_string(e.dispid);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

// A heap sink with a real reference count: it deletes itself at zero, so a source that
// releases too often or too early shows up under AddressSanitizer, and one that keeps a
// reference leaks.
class CTestSink final : public IKamEventSink {
public:
    CTestSink(std::string name, EventLog *log) : m_name(std::move(name)), m_log(log) {}

    uint32_t AddRef() override { return (uint32_t)m_refs.fetch_add(1) + 1; }
    uint32_t Release() override
    {
        int32_t left = m_refs.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return (uint32_t)left;
    }
    int32_t Invoke(int32_t dispIdMember, const KamIID &riid, uint32_t lcid, uint16_t wFlags, KamDispParams *pDispParams,
                   void *pVarResult, void *pExcepInfo, uint32_t *puArgErr) override
    {
        static const KamIID kNull = {};
        bool wellFormed = memcmp(&riid, &kNull, sizeof kNull) == 0 && lcid == 0x0400 && wFlags == 1 && pDispParams &&
                          !pDispParams->rgvarg && !pDispParams->rgdispidNamedArgs && pDispParams->cArgs == 0 &&
                          pDispParams->cNamedArgs == 0 && !pVarResult && !pExcepInfo && !puArgErr;
        m_calls.fetch_add(1);
        if (m_log)
            m_log->Add({m_name, dispIdMember, std::this_thread::get_id(), wellFormed});
        if (onInvoke)
            onInvoke(dispIdMember);
        return result;
    }

    int32_t Refs() const { return m_refs.load(); }
    uint32_t Calls() const { return m_calls.load(); }

    std::function<void(int32_t)> onInvoke; // runs inside the handler
    int32_t result = 0;                    // what Invoke answers

private:
    ~CTestSink() = default;

    std::string m_name;
    EventLog *m_log;
    std::atomic<int32_t> m_refs{1};
    std::atomic<uint32_t> m_calls{0};
};

// The test's own reference to a sink.
class SinkRef {
public:
    SinkRef(const char *name, EventLog *log = nullptr) : m_p(new CTestSink(name, log)) {}
    ~SinkRef() { m_p->Release(); }
    SinkRef(const SinkRef &) = delete;
    SinkRef &operator=(const SinkRef &) = delete;
    CTestSink *operator->() const { return m_p; }
    CTestSink *get() const { return m_p; }

private:
    CTestSink *m_p;
};

#endif
