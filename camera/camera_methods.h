// The methods of IKamCamera, by family, as rows of platform/method_list.h: the camera logic
// declares them (camera.h) and each family's header defines them; the camera control binds
// them (shell/kam_camera.h). The interface with its vtable order and its member ids is
// typelib/KamCamera_methods.idl; a method added there is added here, in its family.
#ifndef KAM_CAMERA_CAMERA_METHODS_H
#define KAM_CAMERA_CAMERA_METHODS_H

#include "../platform/method_list.h"

// Session (session.h)
#define KAM_CAMERA_SESSION(X)                                 \
    X(0x60020000, OpenCamera)                                 \
    X(0x60020004, OpenUIDCamera, (i4, UIDHigh), (i4, UIDLow)) \
    X(0x60020001, CloseCamera)                                \
    X(0x60020005, InitCamera)                                 \
    X(0x60020006, Connect, (vbp, Val))                        \
    X(0x60020007, VenderName, (bstrp, Vender))                \
    X(0x60020008, ModelName, (bstrp, Model))                  \
    X(0x60020009, GetUID, (i4p, UIDHigh), (i4p, UIDLow))      \
    X(0x6002000b, Speed, (i4p, Speed))

// Capture (capture.h)
#define KAM_CAMERA_CAPTURE(X)           \
    X(0x60020002, StartView)            \
    X(0x60020003, StopView)             \
    X(0x60020044, IsoStart, (i4, Mode)) \
    X(0x60020045, IsoStop)              \
    X(0x60020042, IsoAlloc)             \
    X(0x60020043, IsoRelease)           \
    X(0x60020046, SoftTrigger, (vb, On))

// Conversion and retrieval (conversion.h)
#define KAM_CAMERA_CONVERSION(X)                                                                                     \
    X(0x6002004b, SetConvParam, (r8, RV), (r8, GV), (r8, GU), (r8, BU))                                              \
    X(0x6002004c, ResetConvParam)                                                                                    \
    X(0x6002004d, SetShiftParam, (i4, ShiftID))                                                                      \
    X(0x6002004e, SetRAWFilter, (i4, ConvMode), (i4, CFilterID))                                                     \
    X(0x6002004f, ResetRAWFilter)                                                                                    \
    X(0x60020050, GetRawImage, (i4, TimeOut), (bytes, Image), (i4p, ImageLength))                                    \
    X(0x60020051, GetBitMapImage, (i4, TimeOut), (bytes, BmpInfo), (i4p, BmpInfoLength), (bytes, BitMap),            \
      (i4p, BitMapLength))                                                                                           \
    X(0x60020052, GetRawImageArray, (i4, TimeOut), (arrayp, Image), (i4p, ImageLength))                              \
    X(0x60020053, GetBitMapImageArray, (i4, TimeOut), (arrayp, BmpInfo), (i4p, BmpInfoLength), (arrayp, BitMap),     \
      (i4p, BitMapLength))                                                                                           \
    X(0x60020054, CreateTempColorTbl)                                                                                \
    X(0x60020055, ExecTempColorConv, (i4, ColorID), (i4, Width), (i4, Height), (bytes_in, Image), (i4, ImageLength), \
      (bytes, BmpInfo), (i4p, BmpInfoLength), (bytes, BitMap), (i4p, BitMapLength))                                  \
    X(0x60020056, ExecTempColorConvArray, (i4, ColorID), (i4, Width), (i4, Height), (arrayp, Image),                 \
      (i4, ImageLength), (arrayp, BmpInfo), (i4p, BmpInfoLength), (arrayp, BitMap), (i4p, BitMapLength))

// Video modes (modes.h)
#define KAM_CAMERA_MODES(X)                                                                                  \
    X(0x6002000a, GetImageSize, (i4p, Width), (i4p, Height))                                                 \
    X(0x6002000c, StdMode, (i4, Mode), (i4, Rate), (vbp, Val))                                               \
    X(0x6002000d, ExtMode, (i4, Mode), (i4, ColorID), (vbp, Val))                                            \
    X(0x6002000e, SetStdMode, (i4, Mode), (i4, Rate))                                                        \
    X(0x6002000f, SetExtMode, (i4, Mode), (i4, ColorID), (i4, CFilterID))                                    \
    X(0x60020010, GetNowMode, (vbp, Std), (i4p, StdMode), (i4p, StdRate), (i4p, ExtMode), (i4p, ExtColorID), \
      (i4p, ExtCFilterID))                                                                                   \
    X(0x60020011, GetExtModeCount, (i4p, Count))                                                             \
    X(0x60020012, GetExtModeRect, (i4, Index), (i4p, MaxWidth), (i4p, MaxHeight))                            \
    X(0x60020013, ExtModeColorID, (i4, Index), (i4, ColorID), (vbp, Val))

// Features (features.h). SetFeatureAbsValue takes its value by reference: it is copied as its
// four bytes.
#define KAM_CAMERA_FEATURES(X)                                                              \
    X(0x6002001a, FeaturePresence, (i4, FeatureID), (vbp, Val))                             \
    X(0x6002001b, FeatureAbsControl, (i4, FeatureID), (vbp, Val))                           \
    X(0x6002001c, FeatureOnePush, (i4, FeatureID), (vbp, Val))                              \
    X(0x6002001d, FeatureReadOut, (i4, FeatureID), (vbp, Val))                              \
    X(0x6002001e, FeatureOnOff, (i4, FeatureID), (vbp, Val))                                \
    X(0x6002001f, FeatureAuto, (i4, FeatureID), (vbp, Val))                                 \
    X(0x60020020, FeatureManual, (i4, FeatureID), (vbp, Val))                               \
    X(0x60020021, FeatureValue, (i4, FeatureID), (i4p, MinValue), (i4p, MaxValue))          \
    X(0x60020022, FeatureAbsValue, (i4, FeatureID), (r4p, AbsMinValue), (r4p, AbsMaxValue)) \
    X(0x60020027, GetFeatureAbsControl, (i4, FeatureID), (vbp, Abs))                        \
    X(0x60020028, GetFeatureOn, (i4, FeatureID), (vbp, On))                                 \
    X(0x60020029, GetFeatureAuto, (i4, FeatureID), (vbp, Auto))                             \
    X(0x6002002a, GetFeatureValue, (i4, FeatureID), (i4p, Value))                           \
    X(0x6002002b, GetFeatureAbsValue, (i4, FeatureID), (r4p, AbsValue))                     \
    X(0x60020036, SetFeatureOff, (i4, FeatureID))                                           \
    X(0x60020037, SetFeatureOnePush, (i4, FeatureID))                                       \
    X(0x60020038, SetFeatureAuto, (i4, FeatureID))                                          \
    X(0x60020039, SetFeatureValue, (i4, FeatureID), (i4, Value))                            \
    X(0x6002003d, SetFeatureAbsValue, (i4, FeatureID), (r4, AbsValue))

// Trigger and special features (trigger.h)
#define KAM_CAMERA_TRIGGER(X)                                                            \
    X(0x60020014, LoadMem, (i4, Channel))                                                \
    X(0x60020015, SaveMem, (i4, Channel))                                                \
    X(0x60020016, GetMaxMEMChannel, (i4p, Count))                                        \
    X(0x60020017, OneShotPresence, (vbp, Val))                                           \
    X(0x60020018, MultiShotPresence, (vbp, Val))                                         \
    X(0x60020019, PowerOnOffPresence, (vbp, Val))                                        \
    X(0x60020023, TriggerPolarity, (vbp, Val))                                           \
    X(0x60020024, TriggerValueRead, (vbp, Val))                                          \
    X(0x60020025, TriggerSource, (i4, Index), (vbp, Val))                                \
    X(0x60020026, TriggerMode, (i4, Index), (vbp, Val))                                  \
    X(0x6002002c, GetWhiteBalanceValue, (i4p, UBValue), (i4p, VRValue))                  \
    X(0x6002002d, GetTemperatureValue, (i4p, TargetValue), (i4p, TempValue))             \
    X(0x6002002e, GetTriggerPolarity, (vbp, Val))                                        \
    X(0x6002002f, GetTriggerValueRead, (vbp, Val))                                       \
    X(0x60020030, GetTriggerSource, (i4p, Source))                                       \
    X(0x60020031, GetTriggerMode, (i4p, Mode))                                           \
    X(0x60020032, GetTriggerParameter, (i4p, Parameter))                                 \
    X(0x60020033, GetWhiteShadingValue, (i4p, RValue), (i4p, GValue), (i4p, BValue))     \
    X(0x60020034, GetExecShot, (vbp, Exec))                                              \
    X(0x60020035, GetPowerOnOff, (vbp, On))                                              \
    X(0x6002003a, SetWhiteBalanceValue, (i4, UBValue), (i4, VRValue))                    \
    X(0x6002003b, SetTrigger, (vb, Polarity), (i4, Source), (i4, Mode), (i4, Parameter)) \
    X(0x6002003c, SetWhiteShadingValue, (i4, RValue), (i4, GValue), (i4, BValue))        \
    X(0x6002003e, SetPowerOnOff, (vb, On))

// Image geometry (geometry.h)
#define KAM_CAMERA_GEOMETRY(X)                                                                                         \
    X(0x6002003f, GetRawImageInfo, (i4p, Width), (i4p, Height), (i4p, ColorID), (i4p, RAWLength), (i4p, BufferLength)) \
    X(0x60020040, GetExtRawImageInfo, (i4p, PosX), (i4p, PosY), (i4p, Width), (i4p, Height), (i4p, ColorID),           \
      (i4p, RAWLength), (i4p, BufferLength), (i4p, MaxImageX), (i4p, MaxImageY), (i4p, UnitSizeX), (i4p, UnitSizeY),   \
      (i4p, UnitPosX), (i4p, UnitPosY))                                                                                \
    X(0x60020041, SetExtRawImageInfo, (i4, PosX), (i4, PosY), (i4, Width), (i4, Height), (i4, PktSizeCount),           \
      (i4p, pPktLength))

// Registers and configuration ROM (registers.h)
#define KAM_CAMERA_REGISTERS(X)                                       \
    X(0x60020047, GetRegisterValue, (i4, OffSet), (i4p, Value))       \
    X(0x60020048, SetRegisterValue, (i4, OffSet), (i4, Value))        \
    X(0x60020049, GetExtRegisterValue, (i4, OffSet), (i4p, Value))    \
    X(0x6002004a, SetExtRegisterValue, (i4, OffSet), (i4, Value))     \
    X(0x60020057, GetConfigROM, (quadlets, ROM), (i4p, ROMLength))    \
    X(0x60020058, GetConfigROMArray, (arrayp, ROM), (i4p, ROMLength)) \
    X(0x60020059, GetDataDepth, (i4p, DataDepth))                     \
    X(0x6002005a, SetBroadcastRegisterValue, (i4, OffSet), (i4, Value))

// Every method of IKamCamera.
#define KAM_CAMERA_METHODS(X)                                                                                       \
    KAM_CAMERA_SESSION(X)                                                                                           \
    KAM_CAMERA_CAPTURE(X) KAM_CAMERA_CONVERSION(X) KAM_CAMERA_MODES(X) KAM_CAMERA_FEATURES(X) KAM_CAMERA_TRIGGER(X) \
        KAM_CAMERA_GEOMETRY(X) KAM_CAMERA_REGISTERS(X)

#endif
