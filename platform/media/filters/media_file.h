// Reading a media file with the system's demuxing and decoding libraries: one demuxer shared by
// the streaming threads of the file source's pins, and a decoder per stream that turns packets
// into YUY2 pictures or 16-bit PCM. Internal to the filters library.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/base/formats.h"
#include "platform/media/filters/video_types.h"

struct AVFormatContext;
struct AVPacket;
struct AVCodecContext;
struct AVFrame;
struct SwsContext;
struct SwrContext;

namespace platform {

enum class StreamKind { Video = 0, Audio = 1 };

struct MediaFileInfo {
    bool hasVideo = false;
    bool hasAudio = false;
    VideoPicture picture;  // the first video stream
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    REFERENCE_TIME duration = 0;  // 0 when the file does not say
};

// The demuxer. Packets of the streams that are wanted are queued for the thread that asks for
// them; every other packet is dropped. Open and Seek run while no thread reads.
class MediaDemuxer {
  public:
    MediaDemuxer() = default;
    ~MediaDemuxer();
    MediaDemuxer(const MediaDemuxer&) = delete;
    MediaDemuxer& operator=(const MediaDemuxer&) = delete;

    // Opens a host path; false with a message (without the file name).
    bool Open(const std::string& hostPath, std::string& error);
    void Close();
    const MediaFileInfo& Info() const { return info_; }
    AVFormatContext* Format() const { return format_; }
    int StreamIndex(StreamKind kind) const { return index_[int(kind)]; }

    void SetWanted(StreamKind kind, bool wanted);
    // Positions at or before `time` (100 ns from the start of the file).
    bool Seek(REFERENCE_TIME time);

    // The next packet of the stream into `packet` (which the caller unreferences); false at the
    // end of the file (a read error ends it too).
    bool Next(StreamKind kind, AVPacket* packet);

  private:
    std::mutex lock_;
    AVFormatContext* format_ = nullptr;
    int index_[2] = {-1, -1};
    bool wanted_[2] = {false, false};
    std::deque<AVPacket*> queue_[2];
    bool end_ = false;
    MediaFileInfo info_;
};

// A decoder for one stream of an open demuxer, used by one streaming thread. Times are in 100 ns
// units from the start of the file.
class StreamDecoder {
  public:
    StreamDecoder(MediaDemuxer& demuxer, StreamKind kind);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    bool Open(std::string& error);

    enum class Result { Frame, End };
    // The next decoded frame. A packet the decoder refuses is skipped and counted.
    Result Decode();
    // From now on frames are decoded on a thread of their own, up to `depth` ahead of Decode,
    // so that decoding goes on while the caller converts and delivers. Stopped by StopAhead or
    // the destructor.
    void StartAhead(size_t depth);
    void StopAhead();
    AVFrame* Frame() const { return frame_; }
    REFERENCE_TIME FrameTime() const { return frameTime_; }  // of the frame from Decode
    long Damaged() const { return damaged_.load(); }

    // Video: the frame as YUY2 rows of Yuy2Stride(width) bytes into `out`, `stride` bytes apart
    // (negative for a bottom-up picture, `out` then pointing at its last row).
    bool ToYuy2(uint8_t* out, ptrdiff_t stride);
    // Audio: the frame as interleaved 16-bit PCM at the stream's rate and channels, appended.
    bool ToPcm(std::vector<uint8_t>& out);

  private:
    Result DecodeInto(AVFrame* frame, REFERENCE_TIME& time);

    MediaDemuxer& demuxer_;
    StreamKind kind_;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* planar_ = nullptr;  // 4:2:2 planar picture for odd widths
    AVPacket* packet_ = nullptr;
    SwsContext* sws_ = nullptr;
    SwrContext* swr_ = nullptr;
    bool draining_ = false;
    std::atomic<long> damaged_{0};
    REFERENCE_TIME frameTime_ = 0;
    REFERENCE_TIME nextTime_ = 0;  // the decoding thread's

    struct Decoded {
        AVFrame* frame;
        REFERENCE_TIME time;
    };
    std::thread ahead_;
    std::mutex aheadLock_;  // guards what follows
    std::condition_variable aheadCond_;
    std::deque<Decoded> queue_;
    size_t depth_ = 0;
    bool aheadQuit_ = false;
    bool aheadEnded_ = false;
};

}  // namespace platform
