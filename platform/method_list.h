// Method lists. The methods of an automation interface are written once, as rows
//   X(member id, name, (type, parameter)...)
// that each side expands for itself: the logic declares its operations from them
// (KAM_LOGIC_DECLARE), the shell its dual interface's methods, which forward to the logic
// (shell/bind.h). The interface itself, its order and its member ids are the IDL's; a row
// repeats the member id so that the shell can name a method's parameters by it.
//
// A parameter's type is a token for the pair of types the two sides take:
//   token     logic              automation
//   i4        int32_t            long
//   i4p       int32_t *          long *
//   vb        KAMVBOOL           VARIANT_BOOL
//   vbp       KAMVBOOL *         VARIANT_BOOL *
//   r4        const float &      float           by reference: see shell/bind.h
//   r4p       float *            float *
//   r8        double             double
//   bstrp     PlatString *       BSTR *
//   arrayp    PlatArray *        SAFEARRAY **
//   bytes_in  const uint8_t *    char *          a raw buffer in the caller's memory
//   bytes     uint8_t *          char *          a raw buffer in the caller's memory
//   quadlets  int32_t *          long *          a raw buffer in the caller's memory
#ifndef KAM_PLATFORM_METHOD_LIST_H
#define KAM_PLATFORM_METHOD_LIST_H

#include <stdint.h>

#include "platform.h"

typedef int16_t KAMVBOOL; // 16-bit automation boolean

// F(type, parameter) for each (type, parameter) of a row, joined by commas; a method has
// thirteen parameters at most.
#define KAM_PP_EACH(F, ...) KAM_PP_CAT(KAM_PP_EACH_, KAM_PP_COUNT(__VA_ARGS__))(F, __VA_ARGS__)

#define KAM_PP_CAT(a, b) KAM_PP_CAT_I(a, b)
#define KAM_PP_CAT_I(a, b) a##b
#define KAM_PP_COUNT(...) KAM_PP_COUNT_I(__VA_ARGS__ __VA_OPT__(, ) 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define KAM_PP_COUNT_I(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, n, ...) n
#define KAM_PP_EACH_0(F, ...)
#define KAM_PP_EACH_1(F, p) F p
#define KAM_PP_EACH_2(F, p, ...) F p, KAM_PP_EACH_1(F, __VA_ARGS__)
#define KAM_PP_EACH_3(F, p, ...) F p, KAM_PP_EACH_2(F, __VA_ARGS__)
#define KAM_PP_EACH_4(F, p, ...) F p, KAM_PP_EACH_3(F, __VA_ARGS__)
#define KAM_PP_EACH_5(F, p, ...) F p, KAM_PP_EACH_4(F, __VA_ARGS__)
#define KAM_PP_EACH_6(F, p, ...) F p, KAM_PP_EACH_5(F, __VA_ARGS__)
#define KAM_PP_EACH_7(F, p, ...) F p, KAM_PP_EACH_6(F, __VA_ARGS__)
#define KAM_PP_EACH_8(F, p, ...) F p, KAM_PP_EACH_7(F, __VA_ARGS__)
#define KAM_PP_EACH_9(F, p, ...) F p, KAM_PP_EACH_8(F, __VA_ARGS__)
#define KAM_PP_EACH_10(F, p, ...) F p, KAM_PP_EACH_9(F, __VA_ARGS__)
#define KAM_PP_EACH_11(F, p, ...) F p, KAM_PP_EACH_10(F, __VA_ARGS__)
#define KAM_PP_EACH_12(F, p, ...) F p, KAM_PP_EACH_11(F, __VA_ARGS__)
#define KAM_PP_EACH_13(F, p, ...) F p, KAM_PP_EACH_12(F, __VA_ARGS__)

// The logic's side: each row an operation that returns a result code.
#define KAM_LOGIC_DECLARE(id, name, ...) KAMRESULT name(KAM_PP_EACH(KAM_LOGIC_PARAM, __VA_ARGS__));
#define KAM_LOGIC_PARAM(type, name) KAM_LOGIC_TYPE_##type name

#define KAM_LOGIC_TYPE_i4 int32_t
#define KAM_LOGIC_TYPE_i4p int32_t *
#define KAM_LOGIC_TYPE_vb KAMVBOOL
#define KAM_LOGIC_TYPE_vbp KAMVBOOL *
#define KAM_LOGIC_TYPE_r4 const float &
#define KAM_LOGIC_TYPE_r4p float *
#define KAM_LOGIC_TYPE_r8 double
#define KAM_LOGIC_TYPE_bstrp PlatString *
#define KAM_LOGIC_TYPE_arrayp PlatArray *
#define KAM_LOGIC_TYPE_bytes_in const uint8_t *
#define KAM_LOGIC_TYPE_bytes uint8_t *
#define KAM_LOGIC_TYPE_quadlets int32_t *

#endif
