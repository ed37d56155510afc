// CKamCamera: the camera control. The camera logic (CCamera) carries all camera state and
// every result code; this class only makes it a component: its interfaces, in the order
// QueryInterface searches them, and one line per method of IKamCamera, in vtable order.
#ifndef KAM_SHELL_KAM_CAMERA_H
#define KAM_SHELL_KAM_CAMERA_H

#include "../bus/kcom_event.h"
#include "../camera/camera.h"
#include "bind.h"
#include "com.h"
#include "connection_point.h"
#include "control.h"
#include "dispatch.h"

// The parameters of IKamCamera that take the address of a raw buffer in the caller's memory:
// late-bound callers must pass an address of their own there (see dispatch.h).
struct KamCameraRawBuffers {
    static bool IsRawBuffer(DISPID id, UINT param);
};

class CKamCamera final : public CKamComRoot<CKamCamera>,
                   public CKamDispatch<IKamCamera, KAM_TID_IKamCamera, KamCameraRawBuffers>,
                   public CKamControl<CKamCamera>,
                   public CKamConnectionPointContainer<CKamCamera>,
                   public CCamera<CKamCamera> {
public:
    typedef CCamera<CKamCamera> Camera;
    typedef KamControlInterfaces<IKamCamera> Interfaces;

    KAM_DELEGATING_IUNKNOWN

    // The camera control's one connection point: property changes (it has no properties to
    // report, and no events of its own).
    IConnectionPoint *ConnectionPointAt(UINT index) { return index == 0 ? &m_cpPropertyNotify : nullptr; }

    // ---- IKamCamera, in vtable order ----
    STDMETHODIMP OpenCamera() override { return KamHr(Camera::OpenCamera()); }
    STDMETHODIMP CloseCamera() override { return KamHr(Camera::CloseCamera()); }
    STDMETHODIMP StartView() override { return KamHr(Camera::StartView()); }
    STDMETHODIMP StopView() override { return KamHr(Camera::StopView()); }
    STDMETHODIMP OpenUIDCamera(LONG UIDHigh, LONG UIDLow) override { return KamHr(Camera::OpenUIDCamera(KamArg(UIDHigh), KamArg(UIDLow))); }
    STDMETHODIMP InitCamera() override { return KamHr(Camera::InitCamera()); }
    STDMETHODIMP Connect(VARIANT_BOOL *Val) override { return KamHr(Camera::Connect(KamArg(Val))); }
    STDMETHODIMP VenderName(BSTR *Vender) override { return KamHr(Camera::VenderName(KamArg(Vender))); }
    STDMETHODIMP ModelName(BSTR *Model) override { return KamHr(Camera::ModelName(KamArg(Model))); }
    STDMETHODIMP GetUID(LONG *UIDHigh, LONG *UIDLow) override { return KamHr(Camera::GetUID(KamArg(UIDHigh), KamArg(UIDLow))); }
    STDMETHODIMP GetImageSize(LONG *Width, LONG *Height) override { return KamHr(Camera::GetImageSize(KamArg(Width), KamArg(Height))); }
    STDMETHODIMP Speed(LONG *Speed) override { return KamHr(Camera::Speed(KamArg(Speed))); }
    STDMETHODIMP StdMode(LONG Mode, LONG Rate, VARIANT_BOOL *Val) override { return KamHr(Camera::StdMode(KamArg(Mode), KamArg(Rate), KamArg(Val))); }
    STDMETHODIMP ExtMode(LONG Mode, LONG ColorID, VARIANT_BOOL *Val) override { return KamHr(Camera::ExtMode(KamArg(Mode), KamArg(ColorID), KamArg(Val))); }
    STDMETHODIMP SetStdMode(LONG Mode, LONG Rate) override { return KamHr(Camera::SetStdMode(KamArg(Mode), KamArg(Rate))); }
    STDMETHODIMP SetExtMode(LONG Mode, LONG ColorID, LONG CFilterID) override { return KamHr(Camera::SetExtMode(KamArg(Mode), KamArg(ColorID), KamArg(CFilterID))); }
    STDMETHODIMP GetNowMode(VARIANT_BOOL *Std, LONG *StdMode, LONG *StdRate, LONG *ExtMode, LONG *ExtColorID, LONG *ExtCFilterID) override { return KamHr(Camera::GetNowMode(KamArg(Std), KamArg(StdMode), KamArg(StdRate), KamArg(ExtMode), KamArg(ExtColorID), KamArg(ExtCFilterID))); }
    STDMETHODIMP GetExtModeCount(LONG *Count) override { return KamHr(Camera::GetExtModeCount(KamArg(Count))); }
    STDMETHODIMP GetExtModeRect(LONG Index, LONG *MaxWidth, LONG *MaxHeight) override { return KamHr(Camera::GetExtModeRect(KamArg(Index), KamArg(MaxWidth), KamArg(MaxHeight))); }
    STDMETHODIMP ExtModeColorID(LONG Index, LONG ColorID, VARIANT_BOOL *Val) override { return KamHr(Camera::ExtModeColorID(KamArg(Index), KamArg(ColorID), KamArg(Val))); }
    STDMETHODIMP LoadMem(LONG Channel) override { return KamHr(Camera::LoadMem(KamArg(Channel))); }
    STDMETHODIMP SaveMem(LONG Channel) override { return KamHr(Camera::SaveMem(KamArg(Channel))); }
    STDMETHODIMP GetMaxMEMChannel(LONG *Count) override { return KamHr(Camera::GetMaxMEMChannel(KamArg(Count))); }
    STDMETHODIMP OneShotPresence(VARIANT_BOOL *Val) override { return KamHr(Camera::OneShotPresence(KamArg(Val))); }
    STDMETHODIMP MultiShotPresence(VARIANT_BOOL *Val) override { return KamHr(Camera::MultiShotPresence(KamArg(Val))); }
    STDMETHODIMP PowerOnOffPresence(VARIANT_BOOL *Val) override { return KamHr(Camera::PowerOnOffPresence(KamArg(Val))); }
    STDMETHODIMP FeaturePresence(LONG FeatureID, VARIANT_BOOL *Val) override { return KamHr(Camera::FeaturePresence(KamArg(FeatureID), KamArg(Val))); }
    STDMETHODIMP FeatureAbsControl(LONG FeatureID, VARIANT_BOOL *Val) override { return KamHr(Camera::FeatureAbsControl(KamArg(FeatureID), KamArg(Val))); }
    STDMETHODIMP FeatureOnePush(LONG FeatureID, VARIANT_BOOL *Val) override { return KamHr(Camera::FeatureOnePush(KamArg(FeatureID), KamArg(Val))); }
    STDMETHODIMP FeatureReadOut(LONG FeatureID, VARIANT_BOOL *Val) override { return KamHr(Camera::FeatureReadOut(KamArg(FeatureID), KamArg(Val))); }
    STDMETHODIMP FeatureOnOff(LONG FeatureID, VARIANT_BOOL *Val) override { return KamHr(Camera::FeatureOnOff(KamArg(FeatureID), KamArg(Val))); }
    STDMETHODIMP FeatureAuto(LONG FeatureID, VARIANT_BOOL *Val) override { return KamHr(Camera::FeatureAuto(KamArg(FeatureID), KamArg(Val))); }
    STDMETHODIMP FeatureManual(LONG FeatureID, VARIANT_BOOL *Val) override { return KamHr(Camera::FeatureManual(KamArg(FeatureID), KamArg(Val))); }
    STDMETHODIMP FeatureValue(LONG FeatureID, LONG *MinValue, LONG *MaxValue) override { return KamHr(Camera::FeatureValue(KamArg(FeatureID), KamArg(MinValue), KamArg(MaxValue))); }
    STDMETHODIMP FeatureAbsValue(LONG FeatureID, float *AbsMinValue, float *AbsMaxValue) override { return KamHr(Camera::FeatureAbsValue(KamArg(FeatureID), KamArg(AbsMinValue), KamArg(AbsMaxValue))); }
    STDMETHODIMP TriggerPolarity(VARIANT_BOOL *Val) override { return KamHr(Camera::TriggerPolarity(KamArg(Val))); }
    STDMETHODIMP TriggerValueRead(VARIANT_BOOL *Val) override { return KamHr(Camera::TriggerValueRead(KamArg(Val))); }
    STDMETHODIMP TriggerSource(LONG Index, VARIANT_BOOL *Val) override { return KamHr(Camera::TriggerSource(KamArg(Index), KamArg(Val))); }
    STDMETHODIMP TriggerMode(LONG Index, VARIANT_BOOL *Val) override { return KamHr(Camera::TriggerMode(KamArg(Index), KamArg(Val))); }
    STDMETHODIMP GetFeatureAbsControl(LONG FeatureID, VARIANT_BOOL *Abs) override { return KamHr(Camera::GetFeatureAbsControl(KamArg(FeatureID), KamArg(Abs))); }
    STDMETHODIMP GetFeatureOn(LONG FeatureID, VARIANT_BOOL *On) override { return KamHr(Camera::GetFeatureOn(KamArg(FeatureID), KamArg(On))); }
    STDMETHODIMP GetFeatureAuto(LONG FeatureID, VARIANT_BOOL *Auto) override { return KamHr(Camera::GetFeatureAuto(KamArg(FeatureID), KamArg(Auto))); }
    STDMETHODIMP GetFeatureValue(LONG FeatureID, LONG *Value) override { return KamHr(Camera::GetFeatureValue(KamArg(FeatureID), KamArg(Value))); }
    STDMETHODIMP GetFeatureAbsValue(LONG FeatureID, float *AbsValue) override { return KamHr(Camera::GetFeatureAbsValue(KamArg(FeatureID), KamArg(AbsValue))); }
    STDMETHODIMP GetWhiteBalanceValue(LONG *UBValue, LONG *VRValue) override { return KamHr(Camera::GetWhiteBalanceValue(KamArg(UBValue), KamArg(VRValue))); }
    STDMETHODIMP GetTemperatureValue(LONG *TargetValue, LONG *TempValue) override { return KamHr(Camera::GetTemperatureValue(KamArg(TargetValue), KamArg(TempValue))); }
    STDMETHODIMP GetTriggerPolarity(VARIANT_BOOL *Val) override { return KamHr(Camera::GetTriggerPolarity(KamArg(Val))); }
    STDMETHODIMP GetTriggerValueRead(VARIANT_BOOL *Val) override { return KamHr(Camera::GetTriggerValueRead(KamArg(Val))); }
    STDMETHODIMP GetTriggerSource(LONG *Source) override { return KamHr(Camera::GetTriggerSource(KamArg(Source))); }
    STDMETHODIMP GetTriggerMode(LONG *Mode) override { return KamHr(Camera::GetTriggerMode(KamArg(Mode))); }
    STDMETHODIMP GetTriggerParameter(LONG *Parameter) override { return KamHr(Camera::GetTriggerParameter(KamArg(Parameter))); }
    STDMETHODIMP GetWhiteShadingValue(LONG *RValue, LONG *GValue, LONG *BValue) override { return KamHr(Camera::GetWhiteShadingValue(KamArg(RValue), KamArg(GValue), KamArg(BValue))); }
    STDMETHODIMP GetExecShot(VARIANT_BOOL *Exec) override { return KamHr(Camera::GetExecShot(KamArg(Exec))); }
    STDMETHODIMP GetPowerOnOff(VARIANT_BOOL *On) override { return KamHr(Camera::GetPowerOnOff(KamArg(On))); }
    STDMETHODIMP SetFeatureOff(LONG FeatureID) override { return KamHr(Camera::SetFeatureOff(KamArg(FeatureID))); }
    STDMETHODIMP SetFeatureOnePush(LONG FeatureID) override { return KamHr(Camera::SetFeatureOnePush(KamArg(FeatureID))); }
    STDMETHODIMP SetFeatureAuto(LONG FeatureID) override { return KamHr(Camera::SetFeatureAuto(KamArg(FeatureID))); }
    STDMETHODIMP SetFeatureValue(LONG FeatureID, LONG Value) override { return KamHr(Camera::SetFeatureValue(KamArg(FeatureID), KamArg(Value))); }
    STDMETHODIMP SetWhiteBalanceValue(LONG UBValue, LONG VRValue) override { return KamHr(Camera::SetWhiteBalanceValue(KamArg(UBValue), KamArg(VRValue))); }
    STDMETHODIMP SetTrigger(VARIANT_BOOL Polarity, LONG Source, LONG Mode, LONG Parameter) override { return KamHr(Camera::SetTrigger(KamArg(Polarity), KamArg(Source), KamArg(Mode), KamArg(Parameter))); }
    STDMETHODIMP SetWhiteShadingValue(LONG RValue, LONG GValue, LONG BValue) override { return KamHr(Camera::SetWhiteShadingValue(KamArg(RValue), KamArg(GValue), KamArg(BValue))); }
    STDMETHODIMP SetFeatureAbsValue(LONG FeatureID, float AbsValue) override { return KamHr(Camera::SetFeatureAbsValue(KamArg(FeatureID), KamArg(AbsValue))); }
    STDMETHODIMP SetPowerOnOff(VARIANT_BOOL On) override { return KamHr(Camera::SetPowerOnOff(KamArg(On))); }
    STDMETHODIMP GetRawImageInfo(LONG *Width, LONG *Height, LONG *ColorID, LONG *RAWLength, LONG *BufferLength) override { return KamHr(Camera::GetRawImageInfo(KamArg(Width), KamArg(Height), KamArg(ColorID), KamArg(RAWLength), KamArg(BufferLength))); }
    STDMETHODIMP GetExtRawImageInfo(LONG *PosX, LONG *PosY, LONG *Width, LONG *Height, LONG *ColorID, LONG *RAWLength, LONG *BufferLength, LONG *MaxImageX, LONG *MaxImageY, LONG *UnitSizeX, LONG *UnitSizeY, LONG *UnitPosX, LONG *UnitPosY) override { return KamHr(Camera::GetExtRawImageInfo(KamArg(PosX), KamArg(PosY), KamArg(Width), KamArg(Height), KamArg(ColorID), KamArg(RAWLength), KamArg(BufferLength), KamArg(MaxImageX), KamArg(MaxImageY), KamArg(UnitSizeX), KamArg(UnitSizeY), KamArg(UnitPosX), KamArg(UnitPosY))); }
    STDMETHODIMP SetExtRawImageInfo(LONG PosX, LONG PosY, LONG Width, LONG Height, LONG PktSizeCount, LONG *pPktLength) override { return KamHr(Camera::SetExtRawImageInfo(KamArg(PosX), KamArg(PosY), KamArg(Width), KamArg(Height), KamArg(PktSizeCount), KamArg(pPktLength))); }
    STDMETHODIMP IsoAlloc() override { return KamHr(Camera::IsoAlloc()); }
    STDMETHODIMP IsoRelease() override { return KamHr(Camera::IsoRelease()); }
    STDMETHODIMP IsoStart(LONG Mode) override { return KamHr(Camera::IsoStart(KamArg(Mode))); }
    STDMETHODIMP IsoStop() override { return KamHr(Camera::IsoStop()); }
    STDMETHODIMP SoftTrigger(VARIANT_BOOL On) override { return KamHr(Camera::SoftTrigger(KamArg(On))); }
    STDMETHODIMP GetRegisterValue(LONG OffSet, LONG *Value) override { return KamHr(Camera::GetRegisterValue(KamArg(OffSet), KamArg(Value))); }
    STDMETHODIMP SetRegisterValue(LONG OffSet, LONG Value) override { return KamHr(Camera::SetRegisterValue(KamArg(OffSet), KamArg(Value))); }
    STDMETHODIMP GetExtRegisterValue(LONG OffSet, LONG *Value) override { return KamHr(Camera::GetExtRegisterValue(KamArg(OffSet), KamArg(Value))); }
    STDMETHODIMP SetExtRegisterValue(LONG OffSet, LONG Value) override { return KamHr(Camera::SetExtRegisterValue(KamArg(OffSet), KamArg(Value))); }
    STDMETHODIMP SetConvParam(double RV, double GV, double GU, double BU) override { return KamHr(Camera::SetConvParam(KamArg(RV), KamArg(GV), KamArg(GU), KamArg(BU))); }
    STDMETHODIMP ResetConvParam() override { return KamHr(Camera::ResetConvParam()); }
    STDMETHODIMP SetShiftParam(LONG ShiftID) override { return KamHr(Camera::SetShiftParam(KamArg(ShiftID))); }
    STDMETHODIMP SetRAWFilter(LONG ConvMode, LONG CFilterID) override { return KamHr(Camera::SetRAWFilter(KamArg(ConvMode), KamArg(CFilterID))); }
    STDMETHODIMP ResetRAWFilter() override { return KamHr(Camera::ResetRAWFilter()); }
    STDMETHODIMP GetRawImage(LONG TimeOut, char *Image, LONG *ImageLength) override { return KamHr(Camera::GetRawImage(KamArg(TimeOut), KamArg(Image), KamArg(ImageLength))); }
    STDMETHODIMP GetBitMapImage(LONG TimeOut, char *BmpInfo, LONG *BmpInfoLength, char *BitMap, LONG *BitMapLength) override { return KamHr(Camera::GetBitMapImage(KamArg(TimeOut), KamArg(BmpInfo), KamArg(BmpInfoLength), KamArg(BitMap), KamArg(BitMapLength))); }
    STDMETHODIMP GetRawImageArray(LONG TimeOut, SAFEARRAY **Image, LONG *ImageLength) override { return KamHr(Camera::GetRawImageArray(KamArg(TimeOut), KamArg(Image), KamArg(ImageLength))); }
    STDMETHODIMP GetBitMapImageArray(LONG TimeOut, SAFEARRAY **BmpInfo, LONG *BmpInfoLength, SAFEARRAY **BitMap, LONG *BitMapLength) override { return KamHr(Camera::GetBitMapImageArray(KamArg(TimeOut), KamArg(BmpInfo), KamArg(BmpInfoLength), KamArg(BitMap), KamArg(BitMapLength))); }
    STDMETHODIMP CreateTempColorTbl() override { return KamHr(Camera::CreateTempColorTbl()); }
    STDMETHODIMP ExecTempColorConv(LONG ColorID, LONG Width, LONG Height, char *Image, LONG ImageLength, char *BmpInfo, LONG *BmpInfoLength, char *BitMap, LONG *BitMapLength) override { return KamHr(Camera::ExecTempColorConv(KamArg(ColorID), KamArg(Width), KamArg(Height), KamArg(Image), KamArg(ImageLength), KamArg(BmpInfo), KamArg(BmpInfoLength), KamArg(BitMap), KamArg(BitMapLength))); }
    STDMETHODIMP ExecTempColorConvArray(LONG ColorID, LONG Width, LONG Height, SAFEARRAY **Image, LONG ImageLength, SAFEARRAY **BmpInfo, LONG *BmpInfoLength, SAFEARRAY **BitMap, LONG *BitMapLength) override { return KamHr(Camera::ExecTempColorConvArray(KamArg(ColorID), KamArg(Width), KamArg(Height), KamArg(Image), KamArg(ImageLength), KamArg(BmpInfo), KamArg(BmpInfoLength), KamArg(BitMap), KamArg(BitMapLength))); }
    STDMETHODIMP GetConfigROM(LONG *ROM, LONG *ROMLength) override { return KamHr(Camera::GetConfigROM(KamArg(ROM), KamArg(ROMLength))); }
    STDMETHODIMP GetConfigROMArray(SAFEARRAY **ROM, LONG *ROMLength) override { return KamHr(Camera::GetConfigROMArray(KamArg(ROM), KamArg(ROMLength))); }
    STDMETHODIMP GetDataDepth(LONG *DataDepth) override { return KamHr(Camera::GetDataDepth(KamArg(DataDepth))); }
    STDMETHODIMP SetBroadcastRegisterValue(LONG OffSet, LONG Value) override { return KamHr(Camera::SetBroadcastRegisterValue(KamArg(OffSet), KamArg(Value))); }

private:
    friend class CKamComRoot<CKamCamera>;
    explicit CKamCamera(IUnknown *outer);
    ~CKamCamera() = default;

    CKComEvent<CKamCamera, IPropertyNotifySink> m_propertyNotifySinks;
    CKamConnectionPoint<CKamCamera, CKComEvent<CKamCamera, IPropertyNotifySink>, IPropertyNotifySink>
        m_cpPropertyNotify;
};

#endif
