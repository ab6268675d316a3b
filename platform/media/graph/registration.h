// The registration helper that a filter module's DllRegisterServer and DllUnregisterServer call.
//
// Registering (TRUE), for the module's factory-template list (g_Templates, factory.h):
//   1. the module's path: the Windows path of the file the list was mapped from (a module loaded
//      as C:\WINDOWS\SYSTEM32\x.ax is recorded so, not by a path through the machine root's
//      drive links); none: HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
//   2. for each template, under HKEY_CLASSES_ROOT: "CLSID\{clsid}" gets the template's name as
//      its default value, "CLSID\{clsid}\InprocServer32" the module path as its default value
//      and "ThreadingModel" = "Both";
//   3. the filter mapper (CoCreateInstance of CLSID_FilterMapper2 for IFilterMapper2); for each
//      template with setup data: its earlier registration is removed, then it is registered in
//      CLSID_LegacyAmFilterCategory with the name, merit, pins and types of its setup record.
//      HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) counts as success; the first failure ends it.
// Unregistering (FALSE) removes the filters from the mapper, then deletes the keys of step 2
// (keys that are already gone are no failure). Nothing else in the registry is touched.
#pragma once

#include <string>

#include "platform/com/factory.h"
#include "platform/media/graph/filter_mapper.h"

namespace platform {

constexpr LONG ERROR_MOD_NOT_FOUND = 126;

// Over this module's g_Templates.
HRESULT AMovieDllRegisterServer2(BOOL doRegister);

// Over any list, with the module path given (tests, and programs that register built-ins).
HRESULT AMovieRegisterTemplates(const CFactoryTemplate* templates, int count, BOOL doRegister,
                                const std::string& modulePath);

// Step 3 for one filter record.
HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* filter, IFilterMapper2* mapper,
                                   BOOL doRegister);

}  // namespace platform
