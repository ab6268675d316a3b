/*
 * Encodes synthetic pictures and a sine tone with FFmpeg and muxes them into one file. WriteClip
 * creates the muxer, opens each wanted encoder and describes it to a stream, writes the header,
 * then sends all pictures and after them all sound through Writer::Drain. The streams must exist
 * before the header, and both encoders must be flushed before the trailer. Writer owns the FFmpeg
 * objects, so the early returns release them too.
 */
#include "tests/platform/media/media_clip.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace mediatest {

namespace {

// Both streams belong to format and go with it, so the destructor does not free them separately.
struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVPacket* packet = av_packet_alloc();
    ~Writer() {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            // Freeing the format context does not close its output, so this comes first. It is
            // null when setup failed before the file was opened.
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
        av_packet_free(&packet);
    }
    // Sends one frame, or null to flush, and writes the packets that are ready. Frames and packets
    // do not pair up: an encoder may hold pictures back for B-frames, so a call can write none or
    // several.
    bool Drain(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        if (avcodec_send_frame(codec, frame) < 0) return false;
        for (;;) {
            int rc = avcodec_receive_packet(codec, packet);
            // Neither is an error: the encoder wants another frame, or it has been flushed
            // completely.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            // The muxer may replace the stream's time base when the header is written. In
            // Matroska, with its millisecond ticks, picture 3 at 1/25 s becomes 120.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer queues packets to order them by time, which is why WriteClip can send the
            // pictures ahead of the sound. It also takes over the packet's data and leaves it
            // blank for the next round.
            if (av_interleaved_write_frame(format, packet) < 0) return false;
        }
    }
};

}  // namespace

std::string ClipVideoEncoder() {
    return avcodec_find_encoder_by_name("libx264") ? "libx264" : "mpeg4";
}

bool WriteClip(const std::string& path, const ClipShape& shape, std::string& error) {
    av_log_set_level(AV_LOG_ERROR);
    // 4:2:0 needs an even width: an odd one is written 4:4:4.
    AVPixelFormat pixels = shape.width % 2 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    Writer w;
    if (avformat_alloc_output_context2(&w.format, nullptr, shape.container.c_str(), path.c_str()) <
        0) {
        error = "no muxer " + shape.container;
        return false;
    }
    // Such containers keep the codec setup data in their own header, so the encoders must be told
    // before they are opened to put it in extradata.
    bool global = w.format->oformat->flags & AVFMT_GLOBALHEADER;
    if (shape.video) {
        const AVCodec* codec = avcodec_find_encoder_by_name(ClipVideoEncoder().c_str());
        w.video = avcodec_alloc_context3(codec);
        w.video->width = shape.width;
        w.video->height = shape.height;
        w.video->pix_fmt = pixels;
        // The inverse of the rate: at 25/1 a tick is 1/25 s, so a picture's pts is simply its
        // number.
        w.video->time_base = AVRational{shape.rateDen, shape.rateNum};
        w.video->framerate = AVRational{shape.rateNum, shape.rateDen};
        w.video->gop_size = 5;
        // B-frames make packets leave in decoding order, which differs from display order.
        w.video->max_b_frames = 2;
        if (shape.pixelAspectNum > 0)
            w.video->sample_aspect_ratio = AVRational{shape.pixelAspectNum, shape.pixelAspectDen};
        if (global) w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (ClipVideoEncoder() == "libx264") {
            av_opt_set(w.video->priv_data, "preset", "ultrafast", 0);
            av_opt_set(w.video->priv_data, "crf", "10", 0);
        } else {
            // Without libx264, quality is held at quantiser 2, which FF_QP2LAMBDA converts to the
            // units of global_quality.
            w.video->flags |= AV_CODEC_FLAG_QSCALE;
            w.video->global_quality = FF_QP2LAMBDA * 2;
        }
        if (avcodec_open2(w.video, codec, nullptr) < 0) {
            error = "cannot open the video encoder";
            return false;
        }
        w.videoStream = avformat_new_stream(w.format, nullptr);
        // Comes after opening, because that is when the encoder fills in its extradata.
        avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
        w.videoStream->time_base = w.video->time_base;
        w.videoStream->avg_frame_rate = w.video->framerate;
        w.videoStream->sample_aspect_ratio = w.video->sample_aspect_ratio;
    }
    if (shape.audio) {
        const AVCodec* codec =
            avcodec_find_encoder(shape.pcm ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_AAC);
        w.audio = avcodec_alloc_context3(codec);
        w.audio->sample_rate = shape.sampleRate;
        // PCM takes interleaved 16-bit samples, AAC one float plane per channel; the sample loop
        // below writes to match.
        w.audio->sample_fmt = shape.pcm ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&w.audio->ch_layout, shape.channels);
        w.audio->time_base = AVRational{1, shape.sampleRate};
        w.audio->bit_rate = 128000;
        if (global) w.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(w.audio, codec, nullptr) < 0) {
            error = "cannot open the audio encoder";
            return false;
        }
        w.audioStream = avformat_new_stream(w.format, nullptr);
        avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
        w.audioStream->time_base = w.audio->time_base;
    }
    if (avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(w.format, nullptr) < 0) {
        error = "cannot write " + path;
        return false;
    }
    AVFrame* frame = av_frame_alloc();
    bool ok = true;
    if (shape.video) {
        for (int f = 0; f < shape.frames && ok; ++f) {
            // The encoder may still refer to the last picture's buffer, so each picture gets a new
            // one. Unref also resets the fields, and format and size must be set again before the
            // buffer is allocated.
            av_frame_unref(frame);
            frame->format = pixels;
            frame->width = shape.width;
            frame->height = shape.height;
            av_frame_get_buffer(frame, 0);
            // Filled row by row because linesize may exceed the width. At height 48, picture 3 has
            // luma 76 in rows 0 to 23 and 16, video black, below.
            for (int y = 0; y < shape.height; ++y)
                std::memset(frame->data[0] + y * frame->linesize[0],
                            y < shape.height / 2 ? LumaOf(f) : 16, size_t(shape.width));
            bool full = pixels == AV_PIX_FMT_YUV444P;
            // 128 is neutral chroma, which keeps the picture grey. Subsampled planes round up, so
            // 64x48 needs 32x24 and a height of 47 still needs 24 rows.
            for (int p = 1; p < 3; ++p)
                for (int y = 0; y < (full ? shape.height : (shape.height + 1) / 2); ++y)
                    std::memset(frame->data[p] + y * frame->linesize[p], 128,
                                size_t(full ? shape.width : (shape.width + 1) / 2));
            frame->pts = f;
            ok = w.Drain(w.video, w.videoStream, frame);
        }
        // Flushes the pictures still held in the encoder; without this the clip would lose its
        // end.
        ok = ok && w.Drain(w.video, w.videoStream, nullptr);
    }
    if (shape.audio && ok) {
        // As long as the picture: frames × rateDen / rateNum seconds.
        int64_t total = int64_t(shape.frames) * shape.rateDen * shape.sampleRate / shape.rateNum;
        // PCM reports a frame size of 0 because it takes any length. With the default shape, total
        // is 10 × 48000 / 25 = 19200 samples: 18 AAC chunks of 1024 and a last one of 768, since
        // only the final frame may be short.
        int chunk = w.audio->frame_size > 0 ? w.audio->frame_size : 1024;
        for (int64_t at = 0; at < total && ok; at += chunk) {
            int n = int(std::min<int64_t>(chunk, total - at));
            av_frame_unref(frame);
            frame->format = w.audio->sample_fmt;
            frame->nb_samples = n;
            frame->sample_rate = shape.sampleRate;
            av_channel_layout_copy(&frame->ch_layout, &w.audio->ch_layout);
            av_frame_get_buffer(frame, 0);
            for (int i = 0; i < n; ++i) {
                // The phase follows the position in the whole clip, so the tone runs on without a
                // jump between chunks.
                double v = 0.3 * std::sin(2 * M_PI * 440 * double(at + i) / shape.sampleRate);
                for (int c = 0; c < shape.channels; ++c) {
                    // Interleaved sound has all channels in data[0]: for stereo, sample 5 of
                    // channel 1 is at index 11. Planar sound has a plane for each channel.
                    if (shape.pcm)
                        reinterpret_cast<int16_t*>(frame->data[0])[i * shape.channels + c] =
                            int16_t(v * 32767);
                    else
                        reinterpret_cast<float*>(frame->data[c])[i] = float(v);
                }
            }
            // Counted in samples, matching the encoder's time base of 1 / sampleRate.
            frame->pts = at;
            ok = w.Drain(w.audio, w.audioStream, frame);
        }
        ok = ok && w.Drain(w.audio, w.audioStream, nullptr);
    }
    av_frame_free(&frame);
    if (!ok || av_write_trailer(w.format) < 0) {
        error = "cannot encode the clip";
        return false;
    }
    return true;
}

}  // namespace mediatest
