// Basic types of the camera library boundary: handles, BOOL, calling convention,
// status codes and the argument enumerations shared with the type library.
#ifndef KAMLIB_KAM_TYPES_H
#define KAMLIB_KAM_TYPES_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define KAMAPI __stdcall
#else
#define KAMAPI
#endif

#ifdef __cplusplus
#define KAM_EXTERN_C extern "C"
#else
#define KAM_EXTERN_C
#endif

// KAM.dll exports its operations; everyone else imports them.
#if defined(_WIN32) && defined(KAMSIM_BUILDING_DLL)
#define KAM_EXPORT KAM_EXTERN_C __declspec(dllexport)
#elif defined(_WIN32) && defined(KAMSIM_USING_DLL)
#define KAM_EXPORT KAM_EXTERN_C __declspec(dllimport)
#else
#define KAM_EXPORT KAM_EXTERN_C
#endif

typedef int32_t KAMBOOL;    // non-zero: success
typedef uint32_t KAMHANDLE; // opaque camera or conversion handle, 0: none

#define KAM_TRUE 1
#define KAM_FALSE 0

// Status codes of the library and the controls: name, value.
#define KAM_STATUS_TABLE(X)             \
    X(STATUSKAMA_NO_ERROR, 0)           \
    X(STATUSKAMA_COMPLETE, 0)           \
    X(STATUSKAMA_PARAMETER_ERROR, 1)    \
    X(STATUSKAMA_BUFFER_SHORT, 2)       \
    X(STATUSKAMA_OPEN_ERROR, 3)         \
    X(STATUSKAMA_OPENED, 4)             \
    X(STATUSKAMA_CANNOT_FOUND, 5)       \
    X(STATUSKAMA_NO_OPEN, 6)            \
    X(STATUSKAMA_COMMUNICATE_ERROR, 7)  \
    X(STATUSKAMA_DATA_INACCURACY, 8)    \
    X(STATUSKAMA_NO_SUPPORT, 9)         \
    X(STATUSKAMA_VMODE_ERROR, 10)       \
    X(STATUSKAMA_FEATURE_ERROR, 11)     \
    X(STATUSKAMA_VALUE_ERROR, 12)       \
    X(STATUSKAMA_SELFCLEAR_ERROR, 13)   \
    X(STATUSKAMA_IMAGE_ERROR, 14)       \
    X(STATUSKAMA_RESOURCE_ERROR, 15)    \
    X(STATUSKAMA_NOTRESOURCE_ERROR, 16) \
    X(STATUSKAMA_ALLOCATE_ERROR, 17)    \
    X(STATUSKAMA_STARTED_ERROR, 18)     \
    X(STATUSKAMA_NOTSTART_ERROR, 19)    \
    X(STATUSKAMA_REQUEST_ERROR, 20)     \
    X(STATUSKAMA_REQUEST_TIMEOUT, 21)   \
    X(STATUSKAMA_SOFTTRIGGER_BUSY, 22)  \
    X(STATUSKAMA_MULTISLOPE_ERROR, 23)  \
    X(STATUSKAMA_ABORTEXEC_ERROR, 24)   \
    X(STATUSKAMA_UNDEF_ERROR, 99)

enum KAM_STATUS {
#define KAM_STATUS_ENUM(name, value) name = value,
    KAM_STATUS_TABLE(KAM_STATUS_ENUM)
#undef KAM_STATUS_ENUM
};

// Result code of a control operation: 0, a status OR KAM_RESULT_FACILITY, or a code of the
// platform's own such as out of memory.
typedef uint32_t KAMRESULT;
#define KAM_E_OUTOFMEMORY 0x8007000Eu

// Result code of a control operation for a bare status: 0 stays 0.
#define KAM_RESULT_FACILITY 0x80040000u
static inline uint32_t KamResultFromStatus(uint32_t status)
{
    return status == 0 ? 0u : (status | KAM_RESULT_FACILITY);
}

// Conversion modes.
enum KAM_CONVERTMODE {
    KAMA_C24bit = 0,
    KAMA_C16bit = 1,
    KAMA_C15bit = 2,
    KAMA_CFilter = 3,
    KAMA_C32bit = 4,
    KAMA_CFilterRAW8G = 5,
    KAMA_CFilterRAW16 = 6,
    KAMA_CFilterRAW16G = 7,
    KAMA_CFilterRAW8 = 3,
};

// Colour-filter patterns, named by the colours of the first two rows.
enum KAM_CFILTERMODE { KAMA_FGBRG = 0, KAMA_FRGGB = 1, KAMA_FBGGR = 2, KAMA_FGRBG = 3 };
enum KAM_CFILTERMODE_DRAL { KAMA_DRALGBRG = 0, KAMA_DRALBGGR = 1, KAMA_DRALRGGB = 2, KAMA_DRALGRBG = 3 };

enum KAM_SHIFTID { KAMA_SFT0, KAMA_SFT1, KAMA_SFT2, KAMA_SFT3, KAMA_SFT4, KAMA_SFT5, KAMA_SFT6, KAMA_SFT7, KAMA_SFT8 };

// Pixel formats of camera frames.
enum KAM_COLORID {
    KAMA_MONO = 0,
    KAMA_YUV411 = 1,
    KAMA_YUV422 = 2,
    KAMA_YUV444 = 3,
    KAMA_RGB = 4,
    KAMA_MONO16 = 5,
    KAMA_RGB16 = 6,
    KAMA_SMONO16 = 7,
    KAMA_SRGB16 = 8,
    KAMA_RAW = 9,
    KAMA_RAW16 = 10,
};
#define KAM_COLORID_COUNT 11

enum KAM_STDMODE {
    KAMA_QQVGA = 0,
    KAMA_QVGA,
    KAMA_VGA_YUV1,
    KAMA_VGA_YUV2,
    KAMA_VGA_RGB,
    KAMA_VGA_MONO,
    KAMA_VGA_MONO16,
    KAMA_SVGA_YUV,
    KAMA_SVGA_RGB,
    KAMA_SVGA_MONO,
    KAMA_SVGA_MONO16,
    KAMA_XGA_YUV,
    KAMA_XGA_RGB,
    KAMA_XGA_MONO,
    KAMA_XGA_MONO16,
    KAMA_SXGA_YUV,
    KAMA_SXGA_RGB,
    KAMA_SXGA_MONO,
    KAMA_SXGA_MONO16,
    KAMA_UXGA_YUV,
    KAMA_UXGA_RGB,
    KAMA_UXGA_MONO,
    KAMA_UXGA_MONO16,
};
#define KAM_STDMODE_COUNT 23

enum KAM_FPS {
    KAMA_Fps_1875 = 0,
    KAMA_Fps_375,
    KAMA_Fps_75,
    KAMA_Fps_15,
    KAMA_Fps_30,
    KAMA_Fps_60,
    KAMA_Fps_120,
    KAMA_Fps_240,
};
#define KAM_FPS_COUNT 8

enum KAM_EXTMODE {
    KAMA_Mode_0 = 0,
    KAMA_Mode_1,
    KAMA_Mode_2,
    KAMA_Mode_3,
    KAMA_Mode_4,
    KAMA_Mode_5,
    KAMA_Mode_6,
    KAMA_Mode_7,
};
#define KAM_EXTMODE_COUNT 8

enum KAM_FEATUREID {
    KAMA_BRIGHTNESS = 0,
    KAMA_AE,
    KAMA_SHARPNESS,
    KAMA_WHITEBALANCE,
    KAMA_HUE,
    KAMA_SATURATION,
    KAMA_GAMMA,
    KAMA_SHUTTER,
    KAMA_GAIN,
    KAMA_IRIS,
    KAMA_FOCUS,
    KAMA_TEMPERATURE,
    KAMA_TRIGGER,
    KAMA_TRIGGER_DELAY,
    KAMA_WHITE_SHADING,
    KAMA_FRAMERATE,
    KAMA_ZOOM,
    KAMA_PAN,
    KAMA_TILT,
    KAMA_OPTICAL_FILTER,
};
#define KAM_FEATURE_COUNT 20

// Basic functions addressed through the feature records beyond the twenty features.
enum KAM_BASICFUNCTION {
    KAM_FUNC_ONESHOT = 20,
    KAM_FUNC_MULTISHOT = 21,
    KAM_FUNC_POWER = 22,
    KAM_FUNC_MEMORY = 23,
};

enum KAM_TRIGGERSOURCE {
    KAMA_Trigger_Source0 = 0,
    KAMA_Trigger_Source1 = 1,
    KAMA_Trigger_Source2 = 2,
    KAMA_Trigger_Source3 = 3,
    KAMA_Software_Trigger = 7,
};

enum KAM_TRIGGERMODE {
    KAMA_Trigger_Mode0 = 0,
    KAMA_Trigger_Mode1,
    KAMA_Trigger_Mode2,
    KAMA_Trigger_Mode3,
    KAMA_Trigger_Mode4,
    KAMA_Trigger_Mode5,
    KAMA_Trigger_Mode14 = 14,
    KAMA_Trigger_Mode15 = 15,
};

// Library callback event types.
enum KAM_CALLBACK_EVENT { KAM_EVENT_BUSRESET = 1, KAM_EVENT_WAKEUP = 2 };

#endif
