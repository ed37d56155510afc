// The automation contract as hosts see it, written out independently of KamControl.idl so
// that the built type library can be checked against it: every method of the two dual
// interfaces in vtable order with its parameters, the events, and the enumerations' sizes.
//
// A parameter is "<direction> <type> <name>": direction in, out, inout or retval (out and
// retval); type i4 (long), r4 (float), r8 (double), bool (VARIANT_BOOL), bstr, i1 (char),
// a leading * for a pointer, [x] for an automation array of x.
#ifndef KAM_TESTS_WIN_CONTRACT_H
#define KAM_TESTS_WIN_CONTRACT_H

struct KamMethodEntry {
    const char *name;
    const char *params;
};

static const KamMethodEntry kCameraMethods[] = {
    {"OpenCamera", ""},
    {"CloseCamera", ""},
    {"StartView", ""},
    {"StopView", ""},
    {"OpenUIDCamera", "in i4 UIDHigh, in i4 UIDLow"},
    {"InitCamera", ""},
    {"Connect", "retval *bool Val"},
    {"VenderName", "retval *bstr Vender"},
    {"ModelName", "retval *bstr Model"},
    {"GetUID", "out *i4 UIDHigh, out *i4 UIDLow"},
    {"GetImageSize", "out *i4 Width, out *i4 Height"},
    {"Speed", "retval *i4 Speed"},
    {"StdMode", "in i4 Mode, in i4 Rate, retval *bool Val"},
    {"ExtMode", "in i4 Mode, in i4 ColorID, retval *bool Val"},
    {"SetStdMode", "in i4 Mode, in i4 Rate"},
    {"SetExtMode", "in i4 Mode, in i4 ColorID, in i4 CFilterID"},
    {"GetNowMode", "out *bool Std, out *i4 StdMode, out *i4 StdRate, out *i4 ExtMode, out *i4 ExtColorID, "
                   "out *i4 ExtCFilterID"},
    {"GetExtModeCount", "retval *i4 Count"},
    {"GetExtModeRect", "in i4 Index, out *i4 MaxWidth, out *i4 MaxHeight"},
    {"ExtModeColorID", "in i4 Index, in i4 ColorID, retval *bool Val"},
    {"LoadMem", "in i4 Channel"},
    {"SaveMem", "in i4 Channel"},
    {"GetMaxMEMChannel", "retval *i4 Count"},
    {"OneShotPresence", "retval *bool Val"},
    {"MultiShotPresence", "retval *bool Val"},
    {"PowerOnOffPresence", "retval *bool Val"},
    {"FeaturePresence", "in i4 FeatureID, retval *bool Val"},
    {"FeatureAbsControl", "in i4 FeatureID, retval *bool Val"},
    {"FeatureOnePush", "in i4 FeatureID, retval *bool Val"},
    {"FeatureReadOut", "in i4 FeatureID, retval *bool Val"},
    {"FeatureOnOff", "in i4 FeatureID, retval *bool Val"},
    {"FeatureAuto", "in i4 FeatureID, retval *bool Val"},
    {"FeatureManual", "in i4 FeatureID, retval *bool Val"},
    {"FeatureValue", "in i4 FeatureID, out *i4 MinValue, out *i4 MaxValue"},
    {"FeatureAbsValue", "in i4 FeatureID, out *r4 AbsMinValue, out *r4 AbsMaxValue"},
    {"TriggerPolarity", "retval *bool Val"},
    {"TriggerValueRead", "retval *bool Val"},
    {"TriggerSource", "in i4 Index, retval *bool Val"},
    {"TriggerMode", "in i4 Index, retval *bool Val"},
    {"GetFeatureAbsControl", "in i4 FeatureID, retval *bool Abs"},
    {"GetFeatureOn", "in i4 FeatureID, retval *bool On"},
    {"GetFeatureAuto", "in i4 FeatureID, retval *bool Auto"},
    {"GetFeatureValue", "in i4 FeatureID, retval *i4 Value"},
    {"GetFeatureAbsValue", "in i4 FeatureID, retval *r4 AbsValue"},
    {"GetWhiteBalanceValue", "out *i4 UBValue, out *i4 VRValue"},
    {"GetTemperatureValue", "out *i4 TargetValue, out *i4 TempValue"},
    {"GetTriggerPolarity", "retval *bool Val"},
    {"GetTriggerValueRead", "retval *bool Val"},
    {"GetTriggerSource", "retval *i4 Source"},
    {"GetTriggerMode", "retval *i4 Mode"},
    {"GetTriggerParameter", "retval *i4 Parameter"},
    {"GetWhiteShadingValue", "out *i4 RValue, out *i4 GValue, out *i4 BValue"},
    {"GetExecShot", "retval *bool Exec"},
    {"GetPowerOnOff", "retval *bool On"},
    {"SetFeatureOff", "in i4 FeatureID"},
    {"SetFeatureOnePush", "in i4 FeatureID"},
    {"SetFeatureAuto", "in i4 FeatureID"},
    {"SetFeatureValue", "in i4 FeatureID, in i4 Value"},
    {"SetWhiteBalanceValue", "in i4 UBValue, in i4 VRValue"},
    {"SetTrigger", "in bool Polarity, in i4 Source, in i4 Mode, in i4 Parameter"},
    {"SetWhiteShadingValue", "in i4 RValue, in i4 GValue, in i4 BValue"},
    {"SetFeatureAbsValue", "in i4 FeatureID, in r4 AbsValue"},
    {"SetPowerOnOff", "in bool On"},
    {"GetRawImageInfo", "out *i4 Width, out *i4 Height, out *i4 ColorID, out *i4 RAWLength, out *i4 BufferLength"},
    {"GetExtRawImageInfo", "out *i4 PosX, out *i4 PosY, out *i4 Width, out *i4 Height, out *i4 ColorID, "
                           "out *i4 RAWLength, out *i4 BufferLength, out *i4 MaxImageX, out *i4 MaxImageY, "
                           "out *i4 UnitSizeX, out *i4 UnitSizeY, out *i4 UnitPosX, out *i4 UnitPosY"},
    {"SetExtRawImageInfo", "in i4 PosX, in i4 PosY, in i4 Width, in i4 Height, in i4 PktSizeCount, "
                           "out *i4 pPktLength"},
    {"IsoAlloc", ""},
    {"IsoRelease", ""},
    {"IsoStart", "in i4 Mode"},
    {"IsoStop", ""},
    {"SoftTrigger", "in bool On"},
    {"GetRegisterValue", "in i4 OffSet, out *i4 Value"},
    {"SetRegisterValue", "in i4 OffSet, in i4 Value"},
    {"GetExtRegisterValue", "in i4 OffSet, out *i4 Value"},
    {"SetExtRegisterValue", "in i4 OffSet, in i4 Value"},
    {"SetConvParam", "in r8 RV, in r8 GV, in r8 GU, in r8 BU"},
    {"ResetConvParam", ""},
    {"SetShiftParam", "in i4 ShiftID"},
    {"SetRAWFilter", "in i4 ConvMode, in i4 CFilterID"},
    {"ResetRAWFilter", ""},
    {"GetRawImage", "in i4 TimeOut, out *i1 Image, inout *i4 ImageLength"},
    {"GetBitMapImage", "in i4 TimeOut, out *i1 BmpInfo, inout *i4 BmpInfoLength, out *i1 BitMap, "
                       "inout *i4 BitMapLength"},
    {"GetRawImageArray", "in i4 TimeOut, inout *[ui1] Image, inout *i4 ImageLength"},
    {"GetBitMapImageArray", "in i4 TimeOut, inout *[ui1] BmpInfo, inout *i4 BmpInfoLength, inout *[ui1] BitMap, "
                            "inout *i4 BitMapLength"},
    {"CreateTempColorTbl", ""},
    {"ExecTempColorConv", "in i4 ColorID, in i4 Width, in i4 Height, in *i1 Image, in i4 ImageLength, "
                          "out *i1 BmpInfo, inout *i4 BmpInfoLength, out *i1 BitMap, inout *i4 BitMapLength"},
    {"ExecTempColorConvArray", "in i4 ColorID, in i4 Width, in i4 Height, in *[ui1] Image, in i4 ImageLength, "
                               "inout *[ui1] BmpInfo, inout *i4 BmpInfoLength, inout *[ui1] BitMap, "
                               "inout *i4 BitMapLength"},
    {"GetConfigROM", "out *i4 ROM, inout *i4 ROMLength"},
    {"GetConfigROMArray", "inout *[i4] ROM, inout *i4 ROMLength"},
    {"GetDataDepth", "retval *i4 DataDepth"},
    {"SetBroadcastRegisterValue", "in i4 OffSet, in i4 Value"},
};

static const KamMethodEntry kCommMethods[] = {
    {"ExecReset", ""},
    {"GetKAMRevision", "retval *i4 Ver"},
    {"GetFirstCameraUID", "out *i4 UIDHigh, out *i4 UIDLow"},
    {"GetNextCameraUID", "out *i4 UIDHigh, out *i4 UIDLow"},
};

static const KamMethodEntry kCommEvents[] = {
    {"OnBusReset", ""},
    {"OnSystemWakeUp", ""},
};

// The twelve enumerations in library order (positions 6 to 17), with their member counts.
struct KamEnumEntry {
    const char *name;
    int members;
};

static const KamEnumEntry kEnums[] = {
    {"_KAM_STDMODE", 23},         {"_KAM_FPS", 8},         {"_KAM_EXTMODE", 8},
    {"_KAM_COLORID", 11},         {"_KAM_FEATUREID", 20},  {"_KAM_TRIGGERMODE", 8},
    {"_KAM_TRIGGERSOURCE", 5},    {"_KAM_CONVERTMODE", 9}, {"_KAM_CFILTERMODE", 4},
    {"_KAM_CFILTERMODE_DRAL", 4}, {"_KAM_SHIFTID", 9},     {"_STATUS_RTNCODE", 27},
};

#endif
