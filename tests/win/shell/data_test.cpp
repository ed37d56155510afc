// What the data object renders and says it renders, as an OLE cache or an "Insert Object"
// path asks: GetData, QueryGetData and EnumFormatEtc agree; and the view's extent by aspect.
#include "container.h"

// Each class in kControls is created afresh and asked with no client site and no activation, so
// the control has to answer from its own state alone. The table comes first, then the enumerator
// is checked against the same answers.
KAM_TEST(data_object_answers_only_for_what_it_renders)
{
    // One want serves both calls, so GetData and QueryGetData cannot drift apart unseen.
    // DATA_E_FORMATETC is the SDK's second name for DV_E_FORMATETC, so a wrong medium and a wrong
    // format give the caller the same code; only a wrong aspect is told apart.
    struct Case {
        const char *name;
        CLIPFORMAT format;
        DWORD aspect;
        DWORD tymed;
        HRESULT want;
    } cases[] = {
        {"metafile picture", CF_METAFILEPICT, DVASPECT_CONTENT, TYMED_MFPICT, S_OK},
        {"metafile picture among media", CF_METAFILEPICT, DVASPECT_CONTENT, TYMED_MFPICT | TYMED_HGLOBAL, S_OK},
        {"bitmap", CF_BITMAP, DVASPECT_CONTENT, TYMED_GDI, DV_E_FORMATETC},
        {"DIB", CF_DIB, DVASPECT_CONTENT, TYMED_HGLOBAL | TYMED_MFPICT, DV_E_FORMATETC},
        {"enhanced metafile", CF_ENHMETAFILE, DVASPECT_CONTENT, TYMED_ENHMF, DV_E_FORMATETC},
        {"text", CF_TEXT, DVASPECT_CONTENT, TYMED_MFPICT, DV_E_FORMATETC},
        {"icon aspect", CF_METAFILEPICT, DVASPECT_ICON, TYMED_MFPICT, DV_E_DVASPECT},
        {"thumbnail aspect", CF_METAFILEPICT, DVASPECT_THUMBNAIL, TYMED_MFPICT, DV_E_DVASPECT},
        {"print aspect", CF_METAFILEPICT, DVASPECT_DOCPRINT, TYMED_MFPICT, DV_E_DVASPECT},
        {"other medium", CF_METAFILEPICT, DVASPECT_CONTENT, TYMED_HGLOBAL, DATA_E_FORMATETC},
    };
    for (const ControlClass &c : kControls) {
        KamComPtr<IDataObject> data;
        KAM_REQUIRE_HR(CreateControl(*c.clsid, IID_IDataObject, data.PutVoid()), S_OK);
        for (const Case &k : cases) {
            // A null target device and lindex -1 ask for the whole content on the default device;
            // only format, aspect and medium vary between rows.
            FORMATETC fe = {k.format, nullptr, k.aspect, -1, k.tymed};
            // Left uninitialised: the TYMED_NULL check after a refusal holds only if GetData
            // writes the medium even when it fails.
            STGMEDIUM med;
            HRESULT got = data->GetData(&fe, &med);
            HRESULT query = data->QueryGetData(&fe);
            if (got != k.want || query != k.want)
                kamtest::Fail(__FILE__, __LINE__,
                              std::string(c.name) + " " + k.name + ": GetData " + kamtest::Hex((unsigned long)got) +
                                  ", QueryGetData " + kamtest::Hex((unsigned long)query) + " vs " +
                                  kamtest::Hex((unsigned long)k.want));
            if (SUCCEEDED(got)) {
                // A request may offer several media, as the row with TYMED_MFPICT | TYMED_HGLOBAL
                // does, but the answer must name the single one that was filled in.
                KAM_EXPECT_EQ(med.tymed, DWORD(TYMED_MFPICT));
                // After a successful GetData the caller owns the medium, so each accepted row has
                // to free it.
                ReleaseStgMedium(&med);
            } else {
                KAM_EXPECT_EQ(med.tymed, DWORD(TYMED_NULL));
            }
        }
        KAM_EXPECT_HR(data->QueryGetData(nullptr), E_POINTER);

        // The list holds the one format, and what it lists is what GetData gives.
        KamComPtr<IEnumFORMATETC> formats;
        KAM_REQUIRE_HR(data->EnumFormatEtc(DATADIR_GET, formats.Put()), S_OK);
        FORMATETC got[3] = {};
        ULONG n = 0;
        // Three are asked for and one exists, so the enumerator reports S_FALSE with n = 1. A
        // second format would raise n and stop the test at the next check.
        KAM_EXPECT_HR(formats->Next(3, got, &n), S_FALSE);
        KAM_REQUIRE_EQ(n, 1UL);
        KAM_EXPECT_EQ(got[0].cfFormat, CLIPFORMAT(CF_METAFILEPICT));
        KAM_EXPECT_EQ(got[0].dwAspect, DWORD(DVASPECT_CONTENT));
        KAM_EXPECT_EQ(got[0].lindex, -1L);
        KAM_EXPECT_EQ(got[0].tymed, DWORD(TYMED_MFPICT));
        KAM_EXPECT(got[0].ptd == nullptr);
        KAM_EXPECT_HR(data->QueryGetData(&got[0]), S_OK);
        // A clone starts at the position of its source. The Next above used up the only entry, so
        // without this Reset the copy would give S_FALSE at once.
        KAM_EXPECT_HR(formats->Reset(), S_OK);
        KamComPtr<IEnumFORMATETC> copy;
        KAM_REQUIRE_HR(formats->Clone(copy.Put()), S_OK);
        // The count pointer may be null because just one element is asked for.
        KAM_EXPECT_HR(copy->Next(1, got, nullptr), S_OK);
        KAM_EXPECT_HR(copy->Next(1, got, nullptr), S_FALSE);
        // Nothing is taken through SetData.
        KamComPtr<IEnumFORMATETC> set;
        KAM_EXPECT_HR(data->EnumFormatEtc(DATADIR_SET, set.Put()), E_NOTIMPL);
        KAM_EXPECT(!set);
        KAM_EXPECT_HR(data->EnumFormatEtc(DATADIR_GET, nullptr), E_POINTER);
    }
}

// The extent of the aspects the control draws; none for the others.
KAM_TEST(view_extent_by_aspect)
{
    for (const ControlClass &c : kControls) {
        KamComPtr<IViewObject2> view;
        KAM_REQUIRE_HR(CreateControl(*c.clsid, IID_IViewObject2, view.PutVoid()), S_OK);
        KamComPtr<IOleObject> ole;
        KAM_REQUIRE_HR(ole.QueryFrom(view.Get()), S_OK);
        // HIMETRIC units of 0.01 mm: 30 mm by 20 mm.
        SIZEL ext = {3000, 2000};
        KAM_REQUIRE_HR(ole->SetExtent(DVASPECT_CONTENT, &ext), S_OK);
        // The extent was set for the content aspect alone, through IOleObject, and must be read
        // back through IViewObject2 for all three drawn aspects.
        for (DWORD aspect : {DWORD(DVASPECT_CONTENT), DWORD(DVASPECT_OPAQUE), DWORD(DVASPECT_TRANSPARENT)}) {
            SIZEL got = {};
            KAM_EXPECT_HR(view->GetExtent(aspect, -1, nullptr, &got), S_OK);
            KAM_EXPECT_EQ(got.cx, 3000L);
            KAM_EXPECT_EQ(got.cy, 2000L);
        }
        for (DWORD aspect : {DWORD(DVASPECT_ICON), DWORD(DVASPECT_THUMBNAIL), DWORD(DVASPECT_DOCPRINT), DWORD(0)}) {
            SIZEL got = {7, 7};
            KAM_EXPECT_HR(view->GetExtent(aspect, -1, nullptr, &got), DV_E_DVASPECT);
        }
    }
}
