/* Fenwave: the mixer interface of an FM radio card's host application.
 *
 * The library finds the sound card's mixer that the radio is wired to, opens it with change
 * notifications to a target of the host, discovers the master, aux (the radio's input),
 * wave-out, wave-in and wave-in aux (the radio as recording source) lines and controls, and
 * reads and sets their volumes and mute states.
 *
 * Every function returns a Windows mixer result code (MMRESULT): 0 on success, else the code
 * of the failing mixer call; 6 (no driver) when no mixer matches. Calls that need the open
 * mixer return 5 (invalid handle) before fenMixerOpen; calls that need a line or control that
 * no Info function has found yet return 1024 (invalid line) or 1025 (invalid control) without
 * touching the mixer; a null output pointer gives 11 (invalid parameter).
 *
 * Expected order: fenSetRadioCard, fenGetMixer or fenSetMixer, fenMixerOpen, the five Info
 * functions (master first, wave-in before wave-in aux), then the volume and mute functions,
 * and fenMixerClose at the end. The library keeps one state for the process and is not
 * thread-safe.
 *
 * The mixers are the machine's simulated sound cards and then its real ones (ALSA), as the
 * platform's mixer lists them (platform/mixer/mixer.h). On a real card a call may also give 6
 * when the card went away, 3 when this user may not open it, and 1024 or 1025 when the card
 * lacks the element of a line or control.
 *
 * Volumes are 0..65535 per channel; levels step by 4369 (level 15 is 65535). A mute state is 1
 * when the line is audible and 0 when it is silenced; the flag of the MuteOff setters is 0 to
 * make the line audible and nonzero to silence it.
 */
#ifndef FENWAVE_H
#define FENWAVE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(FENWAVE_BUILDING)
#define FENWAVE_API __attribute__((visibility("default")))
#else
#define FENWAVE_API
#endif

/* Radio card models. */
#define FENWAVE_CARD_VK48_TRA1 1
#define FENWAVE_CARD_VK48_TRA1_07 2
#define FENWAVE_CARD_VK12_BQD6 11
#define FENWAVE_CARD_VK12_BQD6_NOWX7731 12
#define FENWAVE_CARD_H91RLE 21

/* Selection (always 0; an unknown code selects no model). */
FENWAVE_API uint32_t fenSetRadioCard(int32_t code);
/* The first mixer with that manufacturer ID and, unless productId is 0, that product ID. */
FENWAVE_API uint32_t fenGetMixer(uint32_t manufacturerId, uint32_t productId);
FENWAVE_API uint32_t fenSetMixer(uint32_t deviceIndex);
/* Opens the chosen mixer; line and control changes go to `window`, a notification target. A
 * mixer this library opened before is closed once the new one is open. */
FENWAVE_API uint32_t fenMixerOpen(uint32_t window);
FENWAVE_API uint32_t fenMixerClose(void);

/* Discovery: line and control IDs. */
FENWAVE_API uint32_t fenMixerGetMasterVolInfo(uint32_t* lineId, uint32_t* volumeControlId,
                                              uint32_t* muteControlId);
FENWAVE_API uint32_t fenMixerGetAuxInfo(uint32_t* lineId, uint32_t* volumeControlId,
                                        uint32_t* muteControlId);
FENWAVE_API uint32_t fenMixerGetWaveOutInfo(uint32_t* lineId, uint32_t* volumeControlId,
                                            uint32_t* muteControlId);
FENWAVE_API uint32_t fenMixerGetWaveInInfo(uint32_t* lineId);
FENWAVE_API uint32_t fenMixerGetWaveInAuxInfo(uint32_t* lineId, uint32_t* volumeControlId);

/* Master: raise to at least level * 4369 (level 0..15), then unmute. */
FENWAVE_API uint32_t fenMixerSetMasterVol(int32_t level);

/* Aux (the radio's input line). */
FENWAVE_API uint32_t fenMixerGetAuxVolume(uint32_t values[2], int32_t unused);
FENWAVE_API uint32_t fenMixerSetAuxVolume(int32_t level); /* 1..16: (level - 1) * 4369 */
FENWAVE_API uint32_t fenMixerGetAuxMuteState(uint32_t* audible);
FENWAVE_API uint32_t fenMixerSetAuxMuteOff(int32_t silence);

/* Wave output. Values outside 0..65535 become 0x7777. */
FENWAVE_API uint32_t fenMixerGetWaveOutVolume(uint32_t values[2], int32_t unused);
FENWAVE_API uint32_t fenMixerSetWaveOutVolume(int32_t first, int32_t second);
FENWAVE_API uint32_t fenMixerGetWaveOutMuteState(uint32_t* audible);
FENWAVE_API uint32_t fenMixerSetWaveOutMuteOff(int32_t silence);

/* Recording master: raise to at least level * 4369, then unmute (each where present). */
FENWAVE_API uint32_t fenMixerSetWaveInMasterVol(int32_t level);

/* The radio as recording source. Values outside 0..65535 become 0x7777. */
FENWAVE_API uint32_t fenMixerGetWaveInAuxVolume(uint32_t values[2], int32_t unused);
FENWAVE_API uint32_t fenMixerSetWaveInAuxVolume(int32_t first, int32_t second);
FENWAVE_API uint32_t fenMixerGetWaveInAuxMuteState(uint32_t* audible);
FENWAVE_API uint32_t fenMixerSetWaveInAuxMuteOff(int32_t silence);

#ifdef __cplusplus
}
#endif

#endif /* FENWAVE_H */
