// One member list per wire record, expanded for each of its uses: the
// encoder's to_json and the request decoders' key lists and member reads.
//
// ONDRI_FOR_EACH_MEMBER(F, T, a, b, c) expands to F(T, a) F(T, b) F(T, c).
// F is a macro of two arguments, the record type and one member's name.
// Lists of up to 256 members expand; no record comes near that.
#pragma once

#define ONDRI_PARENS ()
#define ONDRI_EXPAND(...) ONDRI_EXPAND3(ONDRI_EXPAND3(ONDRI_EXPAND3(ONDRI_EXPAND3(__VA_ARGS__))))
#define ONDRI_EXPAND3(...) ONDRI_EXPAND2(ONDRI_EXPAND2(ONDRI_EXPAND2(ONDRI_EXPAND2(__VA_ARGS__))))
#define ONDRI_EXPAND2(...) ONDRI_EXPAND1(ONDRI_EXPAND1(ONDRI_EXPAND1(ONDRI_EXPAND1(__VA_ARGS__))))
#define ONDRI_EXPAND1(...) __VA_ARGS__

#define ONDRI_FOR_EACH_MEMBER(F, T, ...) \
  __VA_OPT__(ONDRI_EXPAND(ONDRI_FOR_EACH_STEP(F, T, __VA_ARGS__)))
#define ONDRI_FOR_EACH_STEP(F, T, member, ...) \
  F(T, member)                                 \
  __VA_OPT__(ONDRI_FOR_EACH_AGAIN ONDRI_PARENS(F, T, __VA_ARGS__))
#define ONDRI_FOR_EACH_AGAIN() ONDRI_FOR_EACH_STEP
