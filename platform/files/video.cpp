#include "platform/files/video.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace pc {

namespace {

struct Encoding {
    const char* muxer;
    const char* encoder;
    AVPixelFormat pixels;
    // Encoder options, name and value.
    std::vector<std::pair<const char*, const char*>> options;
};

// Sharp one-pixel lines over size. VP9 is lossless (in 4:2:0, where greys
// lose only the rounding to the studio range); H.264 as browsers play it
// (the High profile) cannot be, so it keeps a constant fine quantiser
// rather than a constant quality, which lets single pixels at the lines'
// corners drift by a quarter of the range.
Encoding EncodingOf(VideoFormat format) {
    switch (format) {
        case VideoFormat::Mp4:
            return {"mp4", "libx264", AV_PIX_FMT_YUV420P, {{"preset", "veryfast"}, {"qp", "12"}, {"profile", "high"}}};
        case VideoFormat::WebM:
            return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P,
                    {{"lossless", "1"}, {"deadline", "realtime"}, {"cpu-used", "8"}, {"row-mt", "1"}}};
        case VideoFormat::Mkv:
            return {"matroska", "libx264rgb", AV_PIX_FMT_BGR0, {{"preset", "veryfast"}, {"qp", "0"}}};
    }
    return {};
}

// Enough threads to keep up at 70 frames a second; each holds frames of
// its own, so no more.
int EncoderThreads() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

class FfmpegVideoWriter final : public VideoWriter {
public:
    FfmpegVideoWriter() = default;
    ~FfmpegVideoWriter() override;
    FfmpegVideoWriter(const FfmpegVideoWriter&) = delete;
    FfmpegVideoWriter& operator=(const FfmpegVideoWriter&) = delete;

    std::string Open(const std::string& path, VideoFormat format, int width, int height, FramePeriod period) override;
    std::string Add(const std::uint32_t* pixels, std::int64_t index) override;
    std::string Close() override;

private:
    std::string Fail(const std::string& what, int code);
    // Sends a frame (nullptr: the end) and writes what the encoder gives back.
    std::string Encode(const AVFrame* frame);

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* convert_ = nullptr;
    int stream_ = 0;
    int width_ = 0, height_ = 0;
    bool header_written_ = false;
    std::string error_;
};

FfmpegVideoWriter::~FfmpegVideoWriter() {
    if (format_ != nullptr) {
        if (format_->pb != nullptr) avio_closep(&format_->pb);
        avformat_free_context(format_);
    }
    avcodec_free_context(&codec_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    sws_freeContext(convert_);
}

std::string FfmpegVideoWriter::Fail(const std::string& what, int code) {
    if (error_.empty()) error_ = what + ": " + ErrorText(code);
    return error_;
}

std::string FfmpegVideoWriter::Open(const std::string& path, VideoFormat kind, int width, int height, FramePeriod period) {
    width_ = width;
    height_ = height;
    // The libraries' notes would go to standard error; errors come back as codes.
    av_log_set_level(AV_LOG_QUIET);
    const Encoding encoding = EncodingOf(kind);
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoding.encoder);
    if (encoder == nullptr) return error_ = std::string("this FFmpeg has no ") + encoding.encoder + " encoder";
    int code = avformat_alloc_output_context2(&format_, nullptr, encoding.muxer, path.c_str());
    if (code < 0) return Fail("cannot start the video", code);
    AVStream* stream = avformat_new_stream(format_, nullptr);
    codec_ = avcodec_alloc_context3(encoder);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (stream == nullptr || codec_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
        return Fail("cannot start the video", AVERROR(ENOMEM));
    }
    stream_ = stream->index;

    // Times count refresh periods exactly; the MP4 keeps them so, WebM and
    // Matroska round each to their millisecond on its own (no drift).
    const AVRational frame = av_make_q(period.numerator, period.denominator);
    codec_->time_base = frame;
    codec_->framerate = av_inv_q(frame);
    codec_->width = width;
    codec_->height = height;
    codec_->pix_fmt = encoding.pixels;
    codec_->color_range = encoding.pixels == AV_PIX_FMT_BGR0 ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    codec_->colorspace = encoding.pixels == AV_PIX_FMT_BGR0 ? AVCOL_SPC_RGB : AVCOL_SPC_BT709;
    codec_->color_primaries = AVCOL_PRI_BT709;
    codec_->color_trc = AVCOL_TRC_BT709;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    for (const auto& [name, value] : encoding.options) av_opt_set(codec_->priv_data, name, value, 0);
    codec_->thread_count = EncoderThreads();
    if ((code = avcodec_open2(codec_, encoder, nullptr)) < 0) return Fail("cannot start the video encoder", code);
    if ((code = avcodec_parameters_from_context(stream->codecpar, codec_)) < 0) {
        return Fail("cannot start the video", code);
    }
    stream->time_base = frame;
    stream->avg_frame_rate = codec_->framerate;

    frame_->format = encoding.pixels;
    frame_->width = width;
    frame_->height = height;
    if ((code = av_frame_get_buffer(frame_, 0)) < 0) return Fail("cannot start the video", code);
    // The same size: only the colour's resolution changes, and the picture's
    // colours are greys, whose colour is the same everywhere, so the
    // quickest way gives the same frames as the finest.
    convert_ = sws_getContext(width, height, AV_PIX_FMT_0RGB32, width, height, encoding.pixels, SWS_POINT, nullptr,
                              nullptr, nullptr);
    if (convert_ == nullptr) return Fail("cannot start the colour conversion", AVERROR(EINVAL));
    if (encoding.pixels != AV_PIX_FMT_BGR0) {
        // From full-range RGB to the studio range with BT.709's weights.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(convert_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }

    if ((code = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) return Fail("cannot open", code);
    AVDictionary* options = nullptr;
    if (kind == VideoFormat::Mp4) av_dict_set(&options, "movflags", "+faststart", 0);
    code = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (code < 0) return Fail("cannot write the video's header", code);
    header_written_ = true;
    return {};
}

std::string FfmpegVideoWriter::Add(const std::uint32_t* pixels, std::int64_t index) {
    if (!error_.empty()) return error_;
    int code = av_frame_make_writable(frame_);
    if (code < 0) return Fail("cannot encode a frame", code);
    const std::uint8_t* source[1] = {reinterpret_cast<const std::uint8_t*>(pixels)};
    const int stride[1] = {width_ * 4};
    sws_scale(convert_, source, stride, 0, height_, frame_->data, frame_->linesize);
    frame_->pts = index;
    return Encode(frame_);
}

std::string FfmpegVideoWriter::Encode(const AVFrame* frame) {
    int code = avcodec_send_frame(codec_, frame);
    if (code < 0) return Fail("cannot encode a frame", code);
    AVStream* stream = format_->streams[stream_];
    while ((code = avcodec_receive_packet(codec_, packet_)) >= 0) {
        packet_->duration = 1;  // one refresh
        av_packet_rescale_ts(packet_, codec_->time_base, stream->time_base);
        packet_->stream_index = stream_;
        code = av_interleaved_write_frame(format_, packet_);
        if (code >= 0 && format_->pb->error < 0) code = format_->pb->error;
        if (code < 0) return Fail("cannot write", code);
    }
    if (code != AVERROR(EAGAIN) && code != AVERROR_EOF) return Fail("cannot encode a frame", code);
    return {};
}

std::string FfmpegVideoWriter::Close() {
    if (format_ == nullptr) return error_;
    if (error_.empty() && header_written_) {
        Encode(nullptr);
        if (error_.empty()) {
            const int code = av_write_trailer(format_);
            if (code < 0) Fail("cannot finish the video", code);
            if (format_->pb != nullptr && format_->pb->error < 0) Fail("cannot write", format_->pb->error);
        }
    }
    if (format_->pb != nullptr) {
        const int code = avio_closep(&format_->pb);
        if (code < 0) Fail("cannot write", code);
    }
    avformat_free_context(format_);
    format_ = nullptr;
    return error_;
}

}  // namespace
}  // namespace pc

extern "C" __attribute__((visibility("default"))) pc::VideoWriter* cube_make_video_writer() {
    return new pc::FfmpegVideoWriter;
}
