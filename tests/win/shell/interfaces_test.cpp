// What a host finds on the controls: the interface table, aggregation, connection points,
// class info, property pages, quick activation and what comes from the registry.
#include "container.h"

#include <objsafe.h>

namespace {

// Returns a borrowed pointer for comparing only: the reference is given back at once, so the
// caller must hold the object by other means. COM requires every interface of an object to give
// the same IUnknown, which makes this the test for "same object".
IUnknown *Identity(IUnknown *p)
{
    IUnknown *u = nullptr;
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&u));
    if (u)
        u->Release();
    return u;
}

// Same borrowing as Identity, for any interface, with the result code handed out too. The cast
// from void works because every COM interface begins with the methods of IUnknown.
void *Answer(IUnknown *p, REFIID iid, HRESULT *hr)
{
    void *q = nullptr;
    *hr = p->QueryInterface(iid, &q);
    if (q)
        static_cast<IUnknown *>(q)->Release();
    return q;
}

} // namespace

// The twenty entries answer, each as the same object; base interfaces are answered by the
// entry that comes first in the table (so IDispatch is the dual interface, IPersist the
// stream persistence, IOleWindow the windowless object).
KAM_TEST(interface_table_both_controls)
{
    for (const ControlClass &c : kControls) {
        KamComPtr<IUnknown> unk;
        KAM_REQUIRE_HR(CreateControl(*c.clsid, IID_IUnknown, unk.PutVoid()), S_OK);
        // The order matters: the comparisons further down address the answers by index, for
        // instance 11 for IPersistStreamInit and 16 for IPersistStorage. A new entry in the middle
        // shifts them all.
        const IID *table[] = {c.primary,
                              &IID_IDispatch,
                              &IID_IViewObjectEx,
                              &IID_IViewObject2,
                              &IID_IViewObject,
                              &IID_IOleInPlaceObjectWindowless,
                              &IID_IOleInPlaceObject,
                              &IID_IOleWindow,
                              &IID_IOleInPlaceActiveObject,
                              &IID_IOleControl,
                              &IID_IOleObject,
                              &IID_IPersistStreamInit,
                              &IID_IPersist,
                              &IID_IConnectionPointContainer,
                              &IID_ISpecifyPropertyPages,
                              &IID_IQuickActivate,
                              &IID_IPersistStorage,
                              &IID_IDataObject,
                              &IID_IProvideClassInfo,
                              &IID_IProvideClassInfo2};
        // This size and the loop limit must both follow the length of the table.
        void *got[20];
        for (int i = 0; i < 20; i++) {
            HRESULT hr;
            got[i] = Answer(unk.Get(), *table[i], &hr);
            if (hr != S_OK || !got[i]) {
                kamtest::Fail(__FILE__, __LINE__,
                              std::string(c.name) + ": entry " + std::to_string(i + 1) + " missing");
                // The null answer stays in the array, so the rest of the table is still examined.
                continue;
            }
            KAM_EXPECT(Identity(static_cast<IUnknown *>(got[i])) == unk.Get());
        }
        // IUnknown is entry 1; the derived interfaces answer for their bases.
        KAM_EXPECT(unk.Get() == got[0]);
        // Equal pointers mean one vtable serves both interfaces, which is stricter than mere
        // identity of the object. Here the dual interface must also be the answer for IDispatch.
        KAM_EXPECT(got[1] == got[0]);
        KAM_EXPECT(got[3] == got[2]);
        KAM_EXPECT(got[4] == got[2]);
        KAM_EXPECT(got[6] == got[5]);
        KAM_EXPECT(got[7] == got[5]);
        KAM_EXPECT(got[12] == got[11]);
        KAM_EXPECT(got[18] == got[19]);
        // Distinct families are distinct vtables.
        KAM_EXPECT(got[8] != got[5]);
        // Both derive from IPersist, but they are separate bases of the control. That is why
        // IPersist needs a fixed choice, the stream one, checked above.
        KAM_EXPECT(got[16] != got[11]);

        // The last entry is the primary interface of the other control, so the two classes cannot
        // answer for each other.
        const IID *absent[] = {&IID_ISupportErrorInfo,
                               &IID_IObjectSafety,
                               &IID_IPersistPropertyBag,
                               &IID_IPointerInactive,
                               &IID_IMarshal,
                               &IID_IPersistPropertyBag2,
                               &IID_IOleCache,
                               &IID_IRunnableObject,
                               &IID_IExternalConnection,
                               &IID_IOleInPlaceSite,
                               c.clsid == &CLSID_KamCamera ? &IID_IKamComm : &IID_IKamCamera};
        for (const IID *iid : absent) {
            HRESULT hr;
            KAM_EXPECT(Answer(unk.Get(), *iid, &hr) == nullptr);
            KAM_EXPECT_HR(hr, E_NOINTERFACE);
        }
    }
}

// An outer object whose unknown counts what the control forwards to it.
class Outer : public IUnknown {
public:
    // The control's own unknown, filled in by CreateAggregated and released by hand at the end of
    // the test. While it is null, everything but IUnknown is refused.
    IUnknown *inner = nullptr;
    int queries = 0;
    LONG refs = 1;
    // IUnknown must be answered here and not by the inner object, or the aggregate would have two
    // identities. Other interfaces go to the inner unknown, which looks in the control's table
    // without coming back here.
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        queries++;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Never deletes: the object lives on the stack and the count is there to be compared.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
};

KAM_TEST(aggregation_answers_for_the_outer_object)
{
    for (const ControlClass &c : kControls) {
        Outer outer;
        KAM_EXPECT_HR(CreateAggregated(*c.clsid, &outer, &outer.inner), S_OK);
        KAM_REQUIRE(outer.inner);
        {
            // The scope ends before the count is checked, because references taken on the
            // control's interfaces are counted on the outer object and have to be dropped first.
            KamComPtr<IOleObject> ole;
            KAM_REQUIRE_HR(outer.inner->QueryInterface(IID_IOleObject, ole.PutVoid()), S_OK);
            LONG before = outer.refs;
            ole->AddRef();
            KAM_EXPECT_EQ(outer.refs, before + 1); // the outer object's count
            ole->Release();
            // Taken just before the call, so the check demands exactly one forwarded query.
            int q = outer.queries;
            KamComPtr<IUnknown> viaControl;
            KAM_EXPECT_HR(ole->QueryInterface(IID_IUnknown, viaControl.PutVoid()), S_OK);
            KAM_EXPECT(viaControl.Get() == &outer); // identity is the outer object's
            KAM_EXPECT(outer.queries == q + 1);
            // This goes from the control to the outer object and back down through inner to the
            // control's table.
            KamComPtr<IViewObjectEx> view;
            KAM_EXPECT_HR(ole->QueryInterface(IID_IViewObjectEx, view.PutVoid()), S_OK);
            // The same table, through the outer object.
            KamComPtr<IMarshal> marshal;
            KAM_EXPECT_HR(ole->QueryInterface(IID_IMarshal, marshal.PutVoid()), E_NOINTERFACE);
            // Connection points hand out the outer object's container.
            KamComPtr<IConnectionPointContainer> cpc;
            KAM_REQUIRE_HR(ole->QueryInterface(IID_IConnectionPointContainer, cpc.PutVoid()), S_OK);
            KamComPtr<IConnectionPoint> cp;
            KAM_REQUIRE_HR(cpc->FindConnectionPoint(IID_IPropertyNotifySink, cp.Put()), S_OK);
            KamComPtr<IConnectionPointContainer> back;
            KAM_EXPECT_HR(cp->GetConnectionPointContainer(back.Put()), S_OK);
            KAM_EXPECT(back.Get() == cpc.Get());
        }
        // Back to the starting count: every reference was balanced, and the control keeps no
        // counted one on its outer object, which would be a cycle.
        KAM_EXPECT_EQ(outer.refs, 1L);
        // Drops the reference CreateAggregated returned, while the outer object still exists.
        outer.inner->Release();
    }
}

KAM_TEST(connection_points_order_and_cookies)
{
    for (const ControlClass &c : kControls) {
        const bool comm = c.clsid == &CLSID_KamComm;
        KamComPtr<IConnectionPointContainer> cpc;
        KAM_REQUIRE_HR(CreateControl(*c.clsid, IID_IConnectionPointContainer, cpc.PutVoid()), S_OK);

        KamComPtr<IEnumConnectionPoints> en;
        KAM_REQUIRE_HR(cpc->EnumConnectionPoints(en.Put()), S_OK);
        std::vector<IID> order;
        IConnectionPoint *cp = nullptr;
        ULONG fetched = 0;
        // Every point handed out carries a reference for the caller, released at the end of each
        // pass.
        while (en->Next(1, &cp, &fetched) == S_OK) {
            IID iid;
            KAM_EXPECT_HR(cp->GetConnectionInterface(&iid), S_OK);
            order.push_back(iid);
            cp->Release();
        }
        // Stops the test on a wrong size, since the lines below index into the vector.
        KAM_REQUIRE_EQ(order.size(), comm ? size_t(2) : size_t(1));
        KAM_EXPECT(IsEqualIID(order[0], IID_IPropertyNotifySink));
        if (comm)
            KAM_EXPECT(IsEqualIID(order[1], DIID__IKamCommEvents));

        KamComPtr<IConnectionPoint> events;
        // The camera names a source interface in its class info but offers no connection point for
        // it, so this lookup must fail there and succeed for the other control.
        KAM_EXPECT_HR(cpc->FindConnectionPoint(*c.source, events.Put()), comm ? S_OK : CONNECT_E_NOCONNECTION);
        KAM_EXPECT(bool(events) == comm);
        KamComPtr<IConnectionPoint> none;
        KAM_EXPECT_HR(cpc->FindConnectionPoint(IID_IDispatch, none.Put()), CONNECT_E_NOCONNECTION);
        KAM_EXPECT(!none);

        // Cookies are slot numbers from 1; a freed slot is taken again first.
        KamComPtr<IConnectionPoint> pn;
        KAM_REQUIRE_HR(cpc->FindConnectionPoint(IID_IPropertyNotifySink, pn.Put()), S_OK);
        // A sink starts with the one reference held by the test, so a count of 1 later means the
        // control has let go of it.
        CountingSink *sinks[3];
        DWORD cookies[3];
        for (int i = 0; i < 3; i++) {
            sinks[i] = new CountingSink(IID_IPropertyNotifySink);
            KAM_EXPECT_HR(pn->Advise(static_cast<IPropertyNotifySink *>(sinks[i]), &cookies[i]), S_OK);
            KAM_EXPECT_EQ(cookies[i], DWORD(i + 1));
        }
        // Slot 2 of 1, 2, 3 becomes free. The next Advise must return 2, not 4, which also keeps
        // cookies[1] valid for the final loop.
        KAM_EXPECT_HR(pn->Unadvise(2), S_OK);
        KAM_EXPECT_EQ(sinks[1]->Refs(), 1L);
        DWORD again = 0;
        KAM_EXPECT_HR(pn->Advise(static_cast<IPropertyNotifySink *>(sinks[1]), &again), S_OK);
        KAM_EXPECT_EQ(again, DWORD(2));
        // A sink that does not answer the point's interface is refused.
        CountingSink *wrong = new CountingSink(IID_IDispatch);
        // A value no slot has here, so the zero checked below must have been written by the
        // refused Advise.
        DWORD cookie = 99;
        KAM_EXPECT_HR(pn->Advise(static_cast<IDispatch *>(wrong), &cookie), CONNECT_E_CANNOTCONNECT);
        KAM_EXPECT_EQ(cookie, DWORD(0));
        wrong->Release();

        KamComPtr<IEnumConnections> conns;
        KAM_REQUIRE_HR(pn->EnumConnections(conns.Put()), S_OK);
        // Room for four with three connected: the enumerator ends early, returning S_FALSE and n =
        // 3.
        CONNECTDATA cd[4];
        ULONG n = 0;
        KAM_EXPECT_HR(conns->Next(4, cd, &n), S_FALSE);
        KAM_EXPECT_EQ(n, 3UL);
        for (ULONG i = 0; i < n; i++) {
            KAM_EXPECT_EQ(cd[i].dwCookie, DWORD(i + 1));
            // The enumerator adds a reference for the caller to each sink it returns; left
            // unreleased, they would upset the counts below.
            cd[i].pUnk->Release();
        }
        conns.Reset(); // the enumerator holds its own references
        for (int i = 0; i < 3; i++)
            KAM_EXPECT_HR(pn->Unadvise(cookies[i]), S_OK);
        // Slot 2 is already empty, and a second Unadvise must say so instead of releasing
        // something twice.
        KAM_EXPECT_HR(pn->Unadvise(2), CONNECT_E_NOCONNECTION);
        for (CountingSink *s : sinks) {
            KAM_EXPECT_EQ(s->Refs(), 1L);
            s->Release();
        }
    }
}

KAM_TEST(class_info_pages_and_registry)
{
    for (const ControlClass &c : kControls) {
        KamComPtr<IOleObject> ole;
        KAM_REQUIRE_HR(CreateControl(*c.clsid, IID_IOleObject, ole.PutVoid()), S_OK);
        KamComPtr<IProvideClassInfo2> pci;
        KAM_REQUIRE_HR(pci.QueryFrom(ole.Get()), S_OK);

        KAM_EXPECT_HR(pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);
        GUID g;
        // Filled with a pattern so that both outcomes are visible: a success has to write the
        // whole GUID, and the unsupported kind 2 has to clear it to GUID_NULL.
        memset(&g, 0xAB, sizeof g);
        KAM_EXPECT_HR(pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &g), S_OK);
        KAM_EXPECT(IsEqualGUID(g, *c.source));
        memset(&g, 0xAB, sizeof g);
        KAM_EXPECT_HR(pci->GetGUID(2, &g), E_INVALIDARG);
        KAM_EXPECT(IsEqualGUID(g, GUID_NULL));

        KamComPtr<ITypeInfo> ti;
        KAM_REQUIRE_HR(pci->GetClassInfo(ti.Put()), S_OK);
        TYPEATTR *attr = nullptr;
        KAM_REQUIRE_HR(ti->GetTypeAttr(&attr), S_OK);
        KAM_EXPECT_EQ(int(attr->typekind), int(TKIND_COCLASS));
        KAM_EXPECT(IsEqualGUID(attr->guid, *c.clsid));
        // The attributes belong to the type info and go back through the same pointer that
        // supplied them.
        ti->ReleaseTypeAttr(attr);

        CLSID id;
        // The same class identifier must come from the embedding side here and from persistence
        // below.
        KAM_EXPECT_HR(ole->GetUserClassID(&id), S_OK);
        KAM_EXPECT(IsEqualCLSID(id, *c.clsid));
        KamComPtr<IPersist> persist;
        KAM_REQUIRE_HR(persist.QueryFrom(ole.Get()), S_OK);
        KAM_EXPECT_HR(persist->GetClassID(&id), S_OK);
        KAM_EXPECT(IsEqualCLSID(id, *c.clsid));

        DWORD misc = 0;
        KAM_EXPECT_HR(ole->GetMiscStatus(DVASPECT_CONTENT, &misc), S_OK);
        KAM_EXPECT_EQ(misc, c.miscStatus);
        LPOLESTR user = nullptr;
        KAM_EXPECT_HR(ole->GetUserType(USERCLASSTYPE_FULL, &user), S_OK);
        KAM_EXPECT_EQ(kamtest::Narrow(user), std::string(c.name) + " Class");
        // The string was allocated for the caller with the COM task allocator.
        CoTaskMemFree(user);
        // No verbs are registered: the control gives what the registry query gives (Wine
        // says REGDB_E_KEYMISSING where Windows says OLEOBJ_E_NOVERBS).
        KamComPtr<IEnumOLEVERB> verbs, direct;
        // The registry is asked directly first, and its answer becomes the expected value, so the
        // test does not depend on which error code the platform uses.
        HRESULT registry = OleRegEnumVerbs(*c.clsid, direct.Put());
        KAM_EXPECT(FAILED(registry));
        KAM_EXPECT_HR(ole->EnumVerbs(verbs.Put()), registry);
        KAM_EXPECT(!verbs);

        KamComPtr<ISpecifyPropertyPages> spp;
        KAM_REQUIRE_HR(spp.QueryFrom(ole.Get()), S_OK);
        CAUUID pages;
        // Both fields start with junk, a count of 7 and a pointer to the structure itself, so an
        // empty list passes only if GetPages writes both. With no pages there is no array to free.
        pages.cElems = 7;
        pages.pElems = reinterpret_cast<GUID *>(&pages);
        KAM_EXPECT_HR(spp->GetPages(&pages), S_OK);
        KAM_EXPECT_EQ(pages.cElems, 0UL);
        KAM_EXPECT(pages.pElems == nullptr);

        KamComPtr<IOleControl> ctl;
        KAM_REQUIRE_HR(ctl.QueryFrom(ole.Get()), S_OK);
        // The null arguments do no harm, since these two methods answer E_NOTIMPL whatever they
        // are given.
        KAM_EXPECT_HR(ctl->GetControlInfo(nullptr), E_NOTIMPL);
        KAM_EXPECT_HR(ctl->OnMnemonic(nullptr), E_NOTIMPL);
        KAM_EXPECT_HR(ctl->OnAmbientPropertyChange(DISPID_AMBIENT_USERMODE), S_OK);
        // Freezing nests by contract, so the calls are kept in a pair and leave the control
        // unfrozen.
        KAM_EXPECT_HR(ctl->FreezeEvents(TRUE), S_OK);
        KAM_EXPECT_HR(ctl->FreezeEvents(FALSE), S_OK);
    }
}

KAM_TEST(quick_activate_connects_what_exists)
{
    for (const ControlClass &c : kControls) {
        const bool comm = c.clsid == &CLSID_KamComm;
        KamComPtr<IQuickActivate> qa;
        KAM_REQUIRE_HR(CreateControl(*c.clsid, IID_IQuickActivate, qa.PutVoid()), S_OK);
        TestSite *site = new TestSite(SiteKind::Plain, Ambient::User);
        CountingSink *notify = new CountingSink(IID_IPropertyNotifySink);
        CountingSink *events = new CountingSink(*c.source);
        // Zeroed, so every field not set below reads as null or zero to the control.
        QACONTAINER cont = {};
        cont.cbSize = sizeof cont;
        cont.pClientSite = site;
        cont.pAdviseSink = site;
        cont.pPropertyNotifySink = notify;
        // The sink can be reached as IDispatch and as IPropertyNotifySink, so the cast picks the
        // base through which it is passed as IUnknown.
        cont.pUnkEventSink = static_cast<IDispatch *>(events);
        QACONTROL ctl;
        // Every field checked below must have been written by the call, even those expected to be
        // 0. The size is set after the fill because it is input for the control.
        memset(&ctl, 0xCC, sizeof ctl);
        ctl.cbSize = sizeof ctl;
        KAM_EXPECT_HR(qa->QuickActivate(nullptr, &ctl), E_POINTER);
        KAM_EXPECT_HR(qa->QuickActivate(&cont, &ctl), S_OK);
        KAM_EXPECT_EQ(ctl.cbSize, ULONG(sizeof ctl));
        KAM_EXPECT_EQ(ctl.dwMiscStatus, c.miscStatus);
        KAM_EXPECT_EQ(ctl.dwViewStatus, DWORD(VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND));
        KAM_EXPECT_EQ(ctl.dwPropNotifyCookie, DWORD(1));
        // Zero means not connected: the camera has no event point, and quick activation still
        // succeeds without it.
        KAM_EXPECT_EQ(ctl.dwEventCookie, comm ? DWORD(1) : DWORD(0));
        KAM_EXPECT_EQ(ctl.dwPointerActivationPolicy, DWORD(0));

        KamComPtr<IOleObject> ole;
        KAM_REQUIRE_HR(ole.QueryFrom(qa.Get()), S_OK);
        // The next checks confirm that one call did the work of SetClientSite and of SetAdvise on
        // the view.
        KamComPtr<IOleClientSite> got;
        KAM_EXPECT_HR(ole->GetClientSite(got.Put()), S_OK);
        KAM_EXPECT(got.Get() == static_cast<IOleClientSite *>(site));
        KamComPtr<IViewObject> view;
        KAM_REQUIRE_HR(view.QueryFrom(qa.Get()), S_OK);
        DWORD aspects = 0;
        KamComPtr<IAdviseSink> sink;
        KAM_EXPECT_HR(view->GetAdvise(&aspects, nullptr, sink.Put()), S_OK);
        KAM_EXPECT_EQ(aspects, DWORD(DVASPECT_CONTENT));
        KAM_EXPECT(sink.Get() == static_cast<IAdviseSinkEx *>(site));
        // Two references where the events are connected, the test's and the control's; for the
        // camera the sink stays untouched.
        KAM_EXPECT_EQ(events->Refs(), comm ? 2L : 1L);

        // Content extent is the extent.
        SIZEL sz = {1234, 5678};
        // Set and read back in HIMETRIC, with two different values so that swapped axes would
        // show.
        KAM_EXPECT_HR(qa->SetContentExtent(&sz), S_OK);
        SIZEL back = {};
        KAM_EXPECT_HR(qa->GetContentExtent(&back), S_OK);
        KAM_EXPECT_EQ(back.cx, 1234L);
        KAM_EXPECT_EQ(back.cy, 5678L);

        // A control structure too short to fill is refused, not overrun.
        QACONTROL small;
        // 8 bytes cover just the size and the misc status, not the view status or the cookies that
        // the control has to return.
        small.cbSize = 8;
        KAM_EXPECT_HR(qa->QuickActivate(&cont, &small), E_INVALIDARG);

        // No Unadvise is called. Once the last pointer to the control is gone, its connections
        // must be released with it, which the two counts of 1 confirm. Each smart pointer is reset
        // first, since any left over would keep the control alive.
        ole->Close(OLECLOSE_NOSAVE);
        ole->SetClientSite(nullptr);
        view.Reset();
        sink.Reset();
        got.Reset();
        ole.Reset();
        qa.Reset();
        KAM_EXPECT_EQ(notify->Refs(), 1L);
        KAM_EXPECT_EQ(events->Refs(), 1L);
        notify->Release();
        events->Release();
        // Last, because the control held the site as both client site and advise sink.
        site->Release();
    }
}
