// Inside the mixer layer: a sound card of the host, through alsa-lib's simple mixer, seen as a
// mixer device with the lines a radio host looks for.
//
// Lines and the elements behind them. Each line takes the first element of its list that the
// card has (index 0); the list is the default below, or the card's setting (mixer.h):
//
//   line                         Windows component type        elements (in order)  part used
//   destination 0 "Master"       DST_SPEAKERS                  Master               playback
//     source "PCM"               SRC_WAVEOUT                   PCM                  playback
//     source (radio) x 2         SRC_AUXILIARY, SRC_ANALOG     Line Aux Video Radio playback
//   destination 1 "Capture"      DST_WAVEIN                    Capture              capture
//     its MUX                    (recording source selector)   Input Source         items
//     source (radio)             SRC_ANALOG                    the radio's element  capture
//
// The radio's playback line is offered twice, once under each component type a card model may
// look for; both lines' controls are the same element. A line has a VOLUME control where its
// element has a volume of that part and a MUTE control where it has a switch (mute = no
// channel's switch is on; a write sets every channel's switch). A destination whose element
// is missing has no controls; a source whose element is missing is not there. Channels: 1 for
// a mono element, else 2 (front left and right). The selector is an enumerated element (not
// "Capture Source": alsa-lib turns that one into capture switches of the elements it names,
// which the radio's recording mute then uses); its items are the MUX's, in the element's
// order, and selecting one selects it on the element's first channel.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mixer/card.h"
#include "platform/mixer/mixer.h"

namespace platform::mixer_detail {

// The ALSA control devices of the host, in device order: hw:N for every card node in
// /dev/snd, then "default" unless opening it says there is no such device. A card that this
// user may not open stays listed, so that its open fails with the reason.
std::vector<std::string> ListAlsaDeviceNames();

class AlsaCard {
  public:
    // Opens `device` and describes it as a card; never null. When it cannot be opened the card
    // has its two destinations without controls, and openError() says why.
    static std::shared_ptr<AlsaCard> Open(const std::string& device, MixerCard& card);
    ~AlsaCard();
    AlsaCard(const AlsaCard&) = delete;
    AlsaCard& operator=(const AlsaCard&) = delete;

    const std::string& device() const { return device_; }
    MMRESULT openError() const { return openError_; }
    const std::string& openErrorText() const { return openErrorText_; }
    // The element each library line uses ("" when missing): master, wave out, aux, wave in,
    // recording selector.
    const std::vector<std::string>& lineElements() const { return lineElements_; }

    // Values of control `index` (dwControlID - 1, in the card's order): one per channel of its
    // line for a volume, one for a mute.
    MMRESULT read(size_t index, std::vector<DWORD>& values);
    MMRESULT write(size_t index, const std::vector<DWORD>& values);

    // Starts reporting changes: from now on `changed` is called with the index of every
    // control whose values differ from what was last reported, whoever changed them. It runs
    // with the card's lock held, on the thread that meets the change: a thread of the card's
    // own that waits on alsa-lib's poll descriptors, or a caller of read, write or pump.
    void listen(std::function<void(size_t index)> changed);
    // Reads the events waiting on the card now, without blocking.
    MMRESULT pump();
    // Stops reporting and ends the card's thread; the destructor does too.
    void stop();

  private:
    struct Binding;  // where a control lives on the card (alsa_card.cpp)

    AlsaCard() = default;
    MMRESULT handleEvents();  // lock_ held, as for the three below
    MMRESULT readEvents();
    void reportChanges();
    MMRESULT readLocked(size_t index, std::vector<DWORD>& values);

    void watch(int wakeFd);

    std::mutex lock_;
    std::string device_;
    MMRESULT openError_ = MMSYSERR_NOERROR;
    std::string openErrorText_;
    MMRESULT lost_ = MMSYSERR_NOERROR;  // the card went away while open
    struct Handles;
    std::unique_ptr<Handles> alsa_;
    std::vector<Binding> bindings_;
    std::vector<std::string> lineElements_;
    std::function<void(size_t)> changed_;  // set while listening
    std::vector<std::vector<DWORD>> reported_;
    std::thread watcher_;
    int wakeFds_[2] = {-1, -1};  // a pipe: a byte written ends the watcher
};

// An alsa-lib error (a negative errno) as a mixer result: the card gone (ENODEV, ENXIO,
// ENOENT) is MMSYSERR_NODRIVER, no permission (EACCES, EPERM) MMSYSERR_NOTENABLED, a busy
// device MMSYSERR_ALLOCATED, no memory MMSYSERR_NOMEM, anything else MMSYSERR_ERROR.
MMRESULT AlsaResult(int error);

}  // namespace platform::mixer_detail
