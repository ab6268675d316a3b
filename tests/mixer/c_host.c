/* A C program linked against libfenwave.so: the header is plain C and the library resolves
 * at load time. Without a mixer open, the library answers with mixer errors. */
#include <fenwave.h>
#include <stdio.h>

int main(void) {
    uint32_t line = 0, volume = 0, mute = 0;
    if (fenSetRadioCard(FENWAVE_CARD_VK12_BQD6) != 0) return 1;
    if (fenMixerClose() != 5) return 2;
    if (fenMixerGetMasterVolInfo(&line, &volume, &mute) != 5) return 3;
    if (fenMixerGetWaveInAuxInfo(NULL, &volume) != 11) return 4;
    puts("ok");
    return 0;
}
