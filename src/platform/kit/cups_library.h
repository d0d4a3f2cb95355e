// The CUPS library, libcups, loaded when a print first goes to a CUPS queue rather than at every
// start: a run that prints on no queue maps none of it, nor the network and security libraries it
// needs. The headers give the types and constants; the functions are taken from the library.
#pragma once

#include <cups/cups.h>

// The libcups functions that a queue's job uses, each once.
#define RIZE_CUPS_LIBRARY_FUNCTIONS(FUNCTION)                                                               \
  FUNCTION(cupsCancelJob2) FUNCTION(cupsDoRequest) FUNCTION(cupsEncryption)         \
  FUNCTION(cupsFinishDocument) FUNCTION(cupsLastError) FUNCTION(cupsLastErrorString) FUNCTION(cupsServer)   \
  FUNCTION(cupsSetPasswordCB2) FUNCTION(cupsStartDocument) FUNCTION(cupsUser) FUNCTION(cupsWriteRequestData) \
  FUNCTION(httpAssembleURIf) FUNCTION(httpClose) FUNCTION(httpConnect2) FUNCTION(httpSetTimeout)            \
  FUNCTION(ippAddInteger) FUNCTION(ippAddString) FUNCTION(ippAddStrings) FUNCTION(ippDelete)               \
  FUNCTION(ippFindAttribute) FUNCTION(ippGetBoolean) FUNCTION(ippGetCount) FUNCTION(ippGetInteger)         \
  FUNCTION(ippGetString) FUNCTION(ippNewRequest) FUNCTION(ippPort) FUNCTION(ippSetString)

// libcups's functions by their own names: `cups.cupsCreateJob(...)`.
struct CupsLibrary {
#define RIZE_CUPS_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
  RIZE_CUPS_LIBRARY_FUNCTIONS(RIZE_CUPS_LIBRARY_MEMBER)
#undef RIZE_CUPS_LIBRARY_MEMBER
};

// The file libcups is loaded from, as its package installs it.
inline constexpr char kCupsLibraryFile[] = "libcups.so.2";

// libcups, loaded by the first call and kept for the rest of the run; nullptr when it cannot be
// loaded or lacks one of the functions, which the first call says on standard error in one line.
const CupsLibrary* cups_library();
