// HRESULT: the 32-bit result of every object operation. Bit 31 set means failure; the low 16 bits
// are the code, bits 16..26 the facility (7 = Win32, 4 = interface-specific).
#pragma once

#include "platform/win_types.h"

namespace platform {

// True for every non-negative value, so S_FALSE and the VFW_S_ codes pass as well as S_OK. A
// caller that needs full success has to compare with S_OK.
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
// Relies on HRESULT being signed: bit 31 is the sign bit, so E_FAIL (0x80004005) reads as
// -2147467259.
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// The HRESULT of a Win32 error code: facility 7, failure bit; 0 stays S_OK.
constexpr HRESULT HRESULT_FROM_WIN32(LONG error) {
    // Zero and negative values pass through, so an HRESULT that already means failure is not
    // wrapped twice. A positive value keeps only its low 16 bits: 2 becomes 0x80070002. A positive
    // success code such as S_FALSE would therefore turn into the failure 0x80070001.
    return error <= 0 ? HRESULT(error) : HRESULT((uint32_t(error) & 0xFFFFu) | 0x80070000u);
}

// Lets the constants below be written as unsigned bit patterns; those with bit 31 set come out
// negative, which FAILED depends on.
constexpr HRESULT hresultOf(uint32_t bits) {
    return HRESULT(bits);
}

constexpr HRESULT S_OK = 0;
// A success code in spite of its name: SUCCEEDED(S_FALSE) is true.
constexpr HRESULT S_FALSE = 1;
// The same value as S_OK, so the two cannot be told apart or both be cases of one switch.
constexpr HRESULT NOERROR = 0;

// These codes up to E_UNEXPECTED have facility 0, so HRESULT_FROM_WIN32 never produces them from a
// positive error.
constexpr HRESULT E_NOTIMPL = hresultOf(0x80004001);
constexpr HRESULT E_NOINTERFACE = hresultOf(0x80004002);
constexpr HRESULT E_POINTER = hresultOf(0x80004003);
constexpr HRESULT E_ABORT = hresultOf(0x80004004);
constexpr HRESULT E_FAIL = hresultOf(0x80004005);
constexpr HRESULT E_UNEXPECTED = hresultOf(0x8000FFFF);
// From here to E_INVALIDARG the facility is 7, and each equals HRESULT_FROM_WIN32 of its low 16
// bits: 5 gives E_ACCESSDENIED, 87 (0x57) gives E_INVALIDARG.
constexpr HRESULT E_ACCESSDENIED = hresultOf(0x80070005);
constexpr HRESULT E_HANDLE = hresultOf(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = hresultOf(0x8007000E);
constexpr HRESULT E_INVALIDARG = hresultOf(0x80070057);

constexpr HRESULT CLASS_E_NOAGGREGATION = hresultOf(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hresultOf(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = hresultOf(0x80040154);
constexpr HRESULT CO_E_DLLNOTFOUND = hresultOf(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = hresultOf(0x800401F9);
// Shares the value 0x80040201 with VFW_E_INVALIDSUBTYPE. Facility 4 codes are specific to an
// interface, so the call that returned the value decides which meaning applies.
constexpr HRESULT SELFREG_E_CLASS = hresultOf(0x80040201);

// Media-graph codes (facility 4). Success codes first.
constexpr HRESULT VFW_S_NO_MORE_ITEMS = hresultOf(0x00040103);
// Differs from VFW_E_DUPLICATE_NAME in bit 31 alone: the same code 0x022D, once as success and
// once as failure.
constexpr HRESULT VFW_S_DUPLICATE_NAME = hresultOf(0x0004022D);
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = hresultOf(0x00040237);
constexpr HRESULT VFW_S_PARTIAL_RENDER = hresultOf(0x00040242);
constexpr HRESULT VFW_S_NO_STOP_TIME = hresultOf(0x00040270);

// Failure codes in ascending order with gaps, for example from 0x80040219 to 0x80040223, so a
// value cannot be worked out from its position in the list.
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = hresultOf(0x80040200);
constexpr HRESULT VFW_E_INVALIDSUBTYPE = hresultOf(0x80040201);
constexpr HRESULT VFW_E_NEED_OWNER = hresultOf(0x80040202);
constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = hresultOf(0x80040203);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = hresultOf(0x80040204);
constexpr HRESULT VFW_E_FILTER_ACTIVE = hresultOf(0x80040205);
constexpr HRESULT VFW_E_NO_TYPES = hresultOf(0x80040206);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = hresultOf(0x80040207);
constexpr HRESULT VFW_E_INVALID_DIRECTION = hresultOf(0x80040208);
constexpr HRESULT VFW_E_NO_ALLOCATOR = hresultOf(0x80040209);
constexpr HRESULT VFW_E_NOT_CONNECTED = hresultOf(0x8004020A);
constexpr HRESULT VFW_E_RUNTIME_ERROR = hresultOf(0x8004020B);
constexpr HRESULT VFW_E_BUFFER_NOTSET = hresultOf(0x8004020C);
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = hresultOf(0x8004020D);
constexpr HRESULT VFW_E_BADALIGN = hresultOf(0x8004020E);
constexpr HRESULT VFW_E_ALREADY_COMMITTED = hresultOf(0x8004020F);
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = hresultOf(0x80040210);
constexpr HRESULT VFW_E_NOT_COMMITTED = hresultOf(0x80040211);
constexpr HRESULT VFW_E_SIZENOTSET = hresultOf(0x80040212);
constexpr HRESULT VFW_E_NO_CLOCK = hresultOf(0x80040213);
constexpr HRESULT VFW_E_NO_SINK = hresultOf(0x80040214);
constexpr HRESULT VFW_E_NO_INTERFACE = hresultOf(0x80040215);
constexpr HRESULT VFW_E_NOT_FOUND = hresultOf(0x80040216);
constexpr HRESULT VFW_E_CANNOT_CONNECT = hresultOf(0x80040217);
constexpr HRESULT VFW_E_CANNOT_RENDER = hresultOf(0x80040218);
constexpr HRESULT VFW_E_CHANGING_FORMAT = hresultOf(0x80040219);
constexpr HRESULT VFW_E_STATE_CHANGED = hresultOf(0x80040223);
constexpr HRESULT VFW_E_NOT_STOPPED = hresultOf(0x80040224);
constexpr HRESULT VFW_E_NOT_PAUSED = hresultOf(0x80040225);
constexpr HRESULT VFW_E_NOT_RUNNING = hresultOf(0x80040226);
constexpr HRESULT VFW_E_WRONG_STATE = hresultOf(0x80040227);
constexpr HRESULT VFW_E_START_TIME_AFTER_END = hresultOf(0x80040228);
constexpr HRESULT VFW_E_INVALID_RECT = hresultOf(0x80040229);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = hresultOf(0x8004022A);
constexpr HRESULT VFW_E_SAMPLE_REJECTED = hresultOf(0x8004022B);
constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = hresultOf(0x8004022C);
constexpr HRESULT VFW_E_DUPLICATE_NAME = hresultOf(0x8004022D);
constexpr HRESULT VFW_E_TIMEOUT = hresultOf(0x8004022E);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = hresultOf(0x8004022F);
constexpr HRESULT VFW_E_ENUM_OUT_OF_RANGE = hresultOf(0x80040230);
constexpr HRESULT VFW_E_CIRCULAR_GRAPH = hresultOf(0x80040231);
constexpr HRESULT VFW_E_ADVISE_ALREADY_SET = hresultOf(0x80040236);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = hresultOf(0x80040249);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = hresultOf(0x8004025F);

}  // namespace platform
