/*
 * Reads a media file with FFmpeg and decodes one video and one audio stream to YUY2 pictures and
 * 16-bit PCM. One MediaDemuxer serves both StreamDecoders: a decoder in need of input calls Next,
 * which reads the file in order and sets aside packets for the other stream. A decoder works in
 * the caller's thread or, after StartAhead, fills a bounded queue from its own; ToYuy2 and ToPcm
 * convert the frame the last Decode left. Seek does not flush decoders, so new ones have to be
 * made after it.
 */
#include "platform/media/filters/media_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/media/filters/y4m_reader.h"

namespace platform {

namespace {

constexpr AVRational kHundredNs = {1, 10000000};

std::string ErrorString(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The stream's time of `pts` in 100 ns units from the start of the file.
REFERENCE_TIME StreamTime(const AVStream* s, int64_t pts) {
    // Taking off start_time lets a stream whose clock begins late start at 0: with a time base of
    // 1/90,000, a start of 126,000 and a pts of 306,000, 180,000 ticks remain, which are
    // 20,000,000 units (2 s).
    int64_t origin = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    return av_rescale_q(pts - origin, s->time_base, kHundredNs);
}

}  // namespace

// MediaDemuxer

MediaDemuxer::~MediaDemuxer() {
    Close();
}

void MediaDemuxer::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    // Queued packets belong to the demuxer, so they are freed along with the file.
    for (auto& q : queue_) {
        for (AVPacket* p : q) av_packet_free(&p);
        q.clear();
    }
    if (format_) avformat_close_input(&format_);
    index_[0] = index_[1] = -1;
    end_ = false;
}

bool MediaDemuxer::Open(const std::string& hostPath, std::string& error) {
    // The libraries' own complaints about damaged input stay quiet: the source reports what it
    // skipped, and failures come back as messages.
    av_log_set_level(AV_LOG_FATAL);
    // Close takes lock_ itself and the mutex is not recursive, so it has to run before the guard
    // below.
    Close();
    std::lock_guard<std::mutex> guard(lock_);
    AVFormatContext* f = nullptr;
    int rc = avformat_open_input(&f, hostPath.c_str(), nullptr, nullptr);
    if (rc < 0) {
        error = rc == AVERROR(ENOENT)
                    ? "cannot open the file"
                    : "not a media file that can be read (" + ErrorString(rc) + ")";
        return false;
    }
    rc = avformat_find_stream_info(f, nullptr);
    if (rc < 0) {
        avformat_close_input(&f);
        error = "cannot read the streams of the file (" + ErrorString(rc) + ")";
        return false;
    }
    // Stored only once the streams are known, so a failed Open leaves format_ null and both
    // indexes at -1.
    format_ = f;
    // FFmpeg picks by its own ranking, not by position in the file; a negative result means there
    // is no usable stream of that kind.
    index_[0] = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    index_[1] = av_find_best_stream(f, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index_[0] >= 0 && (f->streams[index_[0]]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        index_[0] = -1;  // cover art is no video
    info_ = MediaFileInfo{};
    if (index_[0] >= 0) {
        const AVStream* s = f->streams[index_[0]];
        const AVCodecParameters* p = s->codecpar;
        // A picture size outside these limits counts as no video. The upper limit also keeps byte
        // counts within 32 bits: 16,384 by 16,384 pixels at 2 bytes each are 536,870,912 bytes.
        if (p->width <= 0 || p->height <= 0 || p->width > 16384 || p->height > 16384) {
            index_[0] = -1;
        } else {
            info_.hasVideo = true;
            info_.picture.width = p->width;
            info_.picture.height = p->height;
            // The average rate is preferred, then r_frame_rate, then 25 a second. A rate of
            // 30000/1001 gives 333,667 units a picture; the floor of 1 keeps the frame time above
            // 0.
            AVRational rate = s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0
                                  ? s->avg_frame_rate
                                  : s->r_frame_rate;
            if (rate.num <= 0 || rate.den <= 0) rate = {25, 1};
            info_.picture.frameTime =
                std::max<int64_t>(1, av_rescale(10000000, rate.den, rate.num));
            AVRational sar = av_guess_sample_aspect_ratio(f, const_cast<AVStream*>(s), nullptr);
            if (sar.num > 0 && sar.den > 0) {
                info_.picture.pixelAspectNum = uint32_t(sar.num);
                info_.picture.pixelAspectDen = uint32_t(sar.den);
            }
        }
    }
    if (index_[1] >= 0) {
        const AVCodecParameters* p = f->streams[index_[1]]->codecpar;
        // Sound outside these limits is left out, and the file still opens with its video.
        if (p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0 || p->ch_layout.nb_channels > 8) {
            index_[1] = -1;
        } else {
            info_.hasAudio = true;
            info_.sampleRate = uint32_t(p->sample_rate);
            info_.channels = uint16_t(p->ch_layout.nb_channels);
        }
    }
    if (f->duration != AV_NOPTS_VALUE && f->duration > 0)
        info_.duration = av_rescale_q(f->duration, AV_TIME_BASE_Q, kHundredNs);
    return true;
}

void MediaDemuxer::SetWanted(StreamKind kind, bool wanted) {
    std::lock_guard<std::mutex> guard(lock_);
    wanted_[int(kind)] = wanted && index_[int(kind)] >= 0;
}

bool MediaDemuxer::Seek(REFERENCE_TIME time) {
    std::lock_guard<std::mutex> guard(lock_);
    // Packets set aside at the old position would otherwise be decoded ahead of the new ones.
    for (auto& q : queue_) {
        for (AVPacket* p : q) av_packet_free(&p);
        q.clear();
    }
    end_ = false;
    if (!format_) return false;
    // Converts to microseconds on the file's own clock: 20,000,000 units become 2,000,000, and
    // with a start_time of 1,400,000 the target is 3,400,000. Both calls below aim at or before
    // it, so the pins skip forward to the exact position themselves.
    int64_t ts = av_rescale_q(time, kHundredNs, AV_TIME_BASE_Q);
    if (format_->start_time != AV_NOPTS_VALUE) ts += format_->start_time;
    return avformat_seek_file(format_, -1, INT64_MIN, ts, ts, 0) >= 0 ||
           av_seek_frame(format_, -1, ts, AVSEEK_FLAG_BACKWARD) >= 0;
}

// The queue goes first, since its packets were read before anything still in the file. The
// decoding threads of both streams call this, so the lock covers the queues and the file position.
// The caller unreferences the packet; after false, nothing more comes from the file until a Seek
// or Open.
bool MediaDemuxer::Next(StreamKind kind, AVPacket* packet) {
    std::lock_guard<std::mutex> guard(lock_);
    int k = int(kind);
    if (!queue_[k].empty()) {
        AVPacket* p = queue_[k].front();
        queue_[k].pop_front();
        av_packet_move_ref(packet, p);
        av_packet_free(&p);
        return true;
    }
    while (!end_ && format_) {
        int rc = av_read_frame(format_, packet);
        if (rc < 0) {
            end_ = true;  // the end, or a file cut short: what was read is played
            break;
        }
        if (packet->stream_index == index_[k]) return true;
        int other = 1 - k;
        if (packet->stream_index == index_[other] && wanted_[other]) {
            AVPacket* copy = av_packet_alloc();
            if (copy) {
                av_packet_move_ref(copy, packet);
                queue_[other].push_back(copy);
            }
        }
        // After a move the packet is already blank and this does nothing; otherwise it frees a
        // packet that is not kept.
        av_packet_unref(packet);
    }
    return false;
}

// StreamDecoder

StreamDecoder::StreamDecoder(MediaDemuxer& demuxer, StreamKind kind)
    : demuxer_(demuxer), kind_(kind) {}

// The ahead thread uses the codec and packet freed below, so it is joined first.
StreamDecoder::~StreamDecoder() {
    StopAhead();
    av_frame_free(&frame_);
    av_frame_free(&planar_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    sws_freeContext(sws_);
    swr_free(&swr_);
}

bool StreamDecoder::Open(std::string& error) {
    int index = demuxer_.StreamIndex(kind_);
    if (index < 0 || !demuxer_.Format()) {
        error = "no such stream";
        return false;
    }
    const AVStream* s = demuxer_.Format()->streams[index];
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    const char* what = kind_ == StreamKind::Video ? "video" : "audio";
    if (!codec) {
        error = std::string("no decoder for the ") + what + " stream (" +
                avcodec_get_name(s->codecpar->codec_id) + ")";
        return false;
    }
    codec_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!codec_ || !frame_ || !packet_ || avcodec_parameters_to_context(codec_, s->codecpar) < 0) {
        error = "out of memory";
        return false;
    }
    codec_->pkt_timebase = s->time_base;
    // A packet with errors in it is refused (and then skipped and counted) rather than decoded
    // into a patched-up picture.
    codec_->err_recognition |= AV_EF_EXPLODE;
#if defined(__SANITIZE_THREAD__)
    // The decoder's own threads hand frames over through an uninstrumented library, which
    // ThreadSanitizer cannot follow: one thread in that build.
    codec_->thread_count = 1;
#else
    codec_->thread_count = 0;  // as many as the machine has
#endif
    int rc = avcodec_open2(codec_, codec, nullptr);
    if (rc < 0) {
        error = std::string("cannot open the ") + what + " decoder (" + ErrorString(rc) + ")";
        return false;
    }
    draining_ = false;
    nextTime_ = 0;
    return true;
}

// Asks the codec for a frame and feeds it packets until one comes out. When the input ends, a null
// packet starts draining, and the frames the codec still holds come out before End. Only one
// thread may run this at a time: the ahead thread if there is one, otherwise the caller of Decode.
// The file has to stay open meanwhile.
StreamDecoder::Result StreamDecoder::DecodeInto(AVFrame* frame, REFERENCE_TIME& time) {
    const AVStream* s = demuxer_.Format()->streams[demuxer_.StreamIndex(kind_)];
    for (;;) {
        int rc = avcodec_receive_frame(codec_, frame);
        if (rc == 0) {
            // A picture the decoder had to patch up counts as damaged; one it marks corrupt is
            // passed over.
            if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT)) {
                ++damaged_;
                if (frame->flags & AV_FRAME_FLAG_CORRUPT) {
                    av_frame_unref(frame);
                    continue;
                }
            }
            int64_t pts = frame->best_effort_timestamp;
            // A frame without a timestamp is placed where the one before it ended; 1,024 samples
            // at 48,000 Hz move nextTime_ on by 213,333 units.
            time = pts != AV_NOPTS_VALUE ? StreamTime(s, pts) : nextTime_;
            if (kind_ == StreamKind::Video) {
                nextTime_ = time + demuxer_.Info().picture.frameTime;
            } else if (frame->sample_rate > 0) {
                nextTime_ = time + av_rescale(frame->nb_samples, 10000000, frame->sample_rate);
            }
            return Result::Frame;
        }
        if (rc == AVERROR_EOF) return Result::End;
        if (rc != AVERROR(EAGAIN)) {
            ++damaged_;  // a frame the decoder could not finish
            // While draining there is no further packet to get past the error with, so the stream
            // ends here rather than risk looping.
            if (draining_) return Result::End;
            continue;
        }
        if (draining_) return Result::End;
        if (!demuxer_.Next(kind_, packet_)) {
            draining_ = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        rc = avcodec_send_packet(codec_, packet_);
        av_packet_unref(packet_);
        if (rc < 0 && rc != AVERROR(EAGAIN)) ++damaged_;  // a damaged packet is skipped
    }
}

// Releases the last frame first, so what ToYuy2 and ToPcm read lasts only until the next Decode.
StreamDecoder::Result StreamDecoder::Decode() {
    av_frame_unref(frame_);
    if (!ahead_.joinable()) return DecodeInto(frame_, frameTime_);
    std::unique_lock<std::mutex> lock(aheadLock_);
    aheadCond_.wait(lock, [this] { return !queue_.empty() || aheadEnded_; });
    // Tests the queue and not aheadEnded_, so frames finished before the end are still handed out.
    if (queue_.empty()) return Result::End;
    Decoded d = queue_.front();
    queue_.pop_front();
    aheadCond_.notify_all();
    lock.unlock();
    av_frame_move_ref(frame_, d.frame);
    av_frame_free(&d.frame);
    frameTime_ = d.time;
    return Result::Frame;
}

// depth limits the queue, and the thread may hold one more finished frame while it waits for room:
// a depth of 4 allows five.
void StreamDecoder::StartAhead(size_t depth) {
    if (ahead_.joinable()) return;
    depth_ = depth;
    aheadQuit_ = false;
    aheadEnded_ = false;
    ahead_ = std::thread([this] {
        for (;;) {
            AVFrame* frame = av_frame_alloc();
            REFERENCE_TIME time = 0;
            if (!frame || DecodeInto(frame, time) == Result::End) {
                av_frame_free(&frame);
                break;
            }
            // Decoding runs without the lock, so Decode can take frames from the queue meanwhile.
            std::unique_lock<std::mutex> lock(aheadLock_);
            aheadCond_.wait(lock, [this] { return queue_.size() < depth_ || aheadQuit_; });
            if (aheadQuit_) {
                av_frame_free(&frame);
                break;
            }
            queue_.push_back(Decoded{frame, time});
            aheadCond_.notify_all();
        }
        // Every way out of the loop leads here, with the loop's own lock already released. Without
        // the flag, a Decode waiting on an empty queue would not wake.
        std::lock_guard<std::mutex> guard(aheadLock_);
        aheadEnded_ = true;
        aheadCond_.notify_all();
    });
}

// The flag is set under the lock so that the thread cannot miss it between its test and its wait.
// A frame being decoded is finished first, and the queue is emptied after the join, when nothing
// can be added. Calling this again, or with no thread started, does no harm.
void StreamDecoder::StopAhead() {
    {
        std::lock_guard<std::mutex> guard(aheadLock_);
        aheadQuit_ = true;
        aheadCond_.notify_all();
    }
    if (ahead_.joinable()) ahead_.join();
    for (Decoded& d : queue_) av_frame_free(&d.frame);
    queue_.clear();
}

bool StreamDecoder::ToYuy2(uint8_t* out, ptrdiff_t stride) {
    int w = frame_->width, h = frame_->height;
    const VideoPicture& p = demuxer_.Info().picture;
    if (w != p.width || h != p.height) return false;  // a size change mid-stream is not followed
    auto format = AVPixelFormat(frame_->format);
    // 8-bit planar 4:2:0 and 4:2:2, the usual decoder output, are packed directly.
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P ||
        format == AV_PIX_FMT_YUV422P || format == AV_PIX_FMT_YUVJ422P) {
        int shiftY = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P ? 1 : 0;
        PackPlanarToYuy2(frame_->data[0], frame_->linesize[0], frame_->data[1], frame_->data[2],
                         frame_->linesize[1], w, h, 1, shiftY, out, stride, true);
        return true;
    }
    if (w % 2 == 0) {
        // The context is reused while size and format stay the same and replaced otherwise.
        // YUYV422 is the YUY2 byte order, and a negative stride passes through to fill the rows
        // from the bottom up.
        sws_ = sws_getCachedContext(sws_, w, h, format, w, h, AV_PIX_FMT_YUYV422, SWS_BILINEAR,
                                    nullptr, nullptr, nullptr);
        if (!sws_) return false;
        uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
        int dstStride[4] = {int(stride), 0, 0, 0};
        return sws_scale(sws_, frame_->data, frame_->linesize, 0, h, dst, dstStride) == h;
    }
    // An odd width: 4:2:2 planar first, then packed with the padding column.
    if (!planar_ || planar_->width != w || planar_->height != h) {
        av_frame_free(&planar_);
        planar_ = av_frame_alloc();
        if (!planar_) return false;
        planar_->width = w;
        planar_->height = h;
        planar_->format = AV_PIX_FMT_YUV422P;
        if (av_frame_get_buffer(planar_, 0) < 0) return false;
    }
    sws_ = sws_getCachedContext(sws_, w, h, format, w, h, AV_PIX_FMT_YUV422P, SWS_BILINEAR, nullptr,
                                nullptr, nullptr);
    if (!sws_ || sws_scale(sws_, frame_->data, frame_->linesize, 0, h, planar_->data,
                           planar_->linesize) != h)
        return false;
    // The stride's sign already gives the row order.
    PackPlanarToYuy2(planar_->data[0], planar_->linesize[0], planar_->data[1], planar_->data[2],
                     planar_->linesize[1], w, h, 1, 0, out, stride, true);
    return true;
}

// Appends to out and restores its length if the conversion fails; CAudioStream::FillBuffer counts
// on the new sound starting at the old end.
bool StreamDecoder::ToPcm(std::vector<uint8_t>& out) {
    // Made at the first frame, when the decoded sample format is known, with the sample rate the
    // audio pin offers as output.
    if (!swr_) {
        AVChannelLayout layout;
        av_channel_layout_default(&layout, codec_->ch_layout.nb_channels);
        AVChannelLayout* in =
            frame_->ch_layout.nb_channels > 0 ? &frame_->ch_layout : &codec_->ch_layout;
        if (in->order == AV_CHANNEL_ORDER_UNSPEC) in = &layout;
        int rc = swr_alloc_set_opts2(
            &swr_, &layout, AV_SAMPLE_FMT_S16, int(demuxer_.Info().sampleRate), in,
            AVSampleFormat(frame_->format), frame_->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (rc < 0 || swr_init(swr_) < 0) return false;
    }
    int channels = demuxer_.Info().channels;
    // An upper bound that includes sound held in the resampler. With a bound of 1,040 and 1,024
    // samples returned, stereo output grows by 4,160 bytes and is then cut to 4,096.
    int room = swr_get_out_samples(swr_, frame_->nb_samples);
    if (room <= 0) return true;
    size_t at = out.size();
    out.resize(at + size_t(room) * size_t(channels) * 2);
    uint8_t* dst = out.data() + at;
    int got = swr_convert(swr_, &dst, room, const_cast<const uint8_t**>(frame_->extended_data),
                          frame_->nb_samples);
    if (got < 0) {
        out.resize(at);
        return false;
    }
    out.resize(at + size_t(got) * size_t(channels) * 2);
    return true;
}

}  // namespace platform
