# Fails unless the library's dynamic symbol table defines exactly the 24 functions of the
# mixer interface.
set(expected
    fenGetMixer fenMixerClose fenMixerGetAuxInfo fenMixerGetAuxMuteState fenMixerGetAuxVolume
    fenMixerGetMasterVolInfo fenMixerGetWaveInAuxInfo fenMixerGetWaveInAuxMuteState
    fenMixerGetWaveInAuxVolume fenMixerGetWaveInInfo fenMixerGetWaveOutInfo
    fenMixerGetWaveOutMuteState fenMixerGetWaveOutVolume fenMixerOpen fenMixerSetAuxMuteOff
    fenMixerSetAuxVolume fenMixerSetMasterVol fenMixerSetWaveInAuxMuteOff
    fenMixerSetWaveInAuxVolume fenMixerSetWaveInMasterVol fenMixerSetWaveOutMuteOff
    fenMixerSetWaveOutVolume fenSetMixer fenSetRadioCard)
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} cannot read ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(found)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+) ([A-Za-z]) ")
    set(name ${CMAKE_MATCH_1})
    set(type ${CMAKE_MATCH_2})
    string(REGEX REPLACE "@.*" "" name "${name}")
    list(APPEND found ${name})
    if(NOT type STREQUAL "T")
      message(FATAL_ERROR "${name} is exported as a '${type}' symbol, not a function")
    endif()
  endif()
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()
list(LENGTH found count)
message(STATUS "${count} functions exported")
