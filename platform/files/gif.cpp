#include "platform/files/gif.h"

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pc {

namespace {

ColorMapObject* MakeColourMap(const Palette& palette) {
    ColorMapObject* map = GifMakeMapObject(16, nullptr);
    if (map == nullptr) return nullptr;
    for (int i = 0; i < 16; ++i) {
        map->Colors[i].Red = palette[static_cast<std::size_t>(i)].r;
        map->Colors[i].Green = palette[static_cast<std::size_t>(i)].g;
        map->Colors[i].Blue = palette[static_cast<std::size_t>(i)].b;
    }
    return map;
}

}  // namespace

GifWriter::~GifWriter() {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
}

int GifWriter::Output(GifFileType* gif, const unsigned char* bytes, int length) {
    auto* self = static_cast<GifWriter*>(gif->UserData);
    int done = 0;
    while (done < length) {
        const ssize_t n = write(self->fd_, bytes + done, static_cast<std::size_t>(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            self->write_errno_ = n < 0 ? errno : ENOSPC;
            return done;
        }
        done += static_cast<int>(n);
    }
    return done;
}

std::string GifWriter::Fail(const std::string& what) {
    if (error_.empty()) {
        error_ = write_errno_ != 0 ? std::string("cannot write: ") + std::strerror(write_errno_)
                                   : what + ": " + GifErrorString(gif_ ? gif_->Error : 0);
    }
    return error_;
}

std::string GifWriter::Open(int fd, int width, int height, const Palette& palette) {
    fd_ = fd;
    width_ = width;
    height_ = height;
    palette_ = palette;
    canvas_.assign(static_cast<std::size_t>(width) * height, 0);
    int error = 0;
    gif_ = EGifOpen(this, Output, &error);
    if (gif_ == nullptr) return error_ = std::string("cannot start a GIF: ") + GifErrorString(error);
    EGifSetGifVersion(gif_, true);
    ColorMapObject* map = MakeColourMap(palette);
    const int put = EGifPutScreenDesc(gif_, width, height, 4, 0, map);
    GifFreeMapObject(map);
    if (put == GIF_ERROR) return Fail("cannot write the GIF header");
    // Loop forever.
    static const unsigned char kNetscape[] = "NETSCAPE2.0";
    static const unsigned char kLoop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, 11, kNetscape) == GIF_ERROR || EGifPutExtensionBlock(gif_, 3, kLoop) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
        return Fail("cannot write the GIF loop");
    }
    return {};
}

std::string GifWriter::Add(const Picture& picture, int delay_hundredths) {
    if (!error_.empty()) return error_;
    const bool new_palette = *picture.palette != palette_;
    // The rectangle that changed; the whole picture for the first image or a
    // new palette, and at least one pixel so that every image has a size.
    Rect r{0, 0, width_, height_};
    if (images_ > 0 && !new_palette) {
        r = ChangedRect(picture.pixels, canvas_.data(), width_, height_);
        if (r.Empty()) r = Rect{0, 0, 1, 1};
    }

    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = delay_hundredths;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&gcb, extension);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR) {
        return Fail("cannot write a GIF frame");
    }
    ColorMapObject* local = new_palette ? MakeColourMap(*picture.palette) : nullptr;
    const int put = EGifPutImageDesc(gif_, r.left, r.top, r.width, r.height, false, local);
    if (local) GifFreeMapObject(local);
    if (put == GIF_ERROR) return Fail("cannot write a GIF frame");
    std::vector<GifPixelType> row(static_cast<std::size_t>(r.width));
    for (int y = r.top; y < r.top + r.height; ++y) {
        const std::uint8_t* src = picture.pixels + static_cast<std::size_t>(y) * width_ + r.left;
        for (int x = 0; x < r.width; ++x) row[static_cast<std::size_t>(x)] = src[x] & 15;
        if (EGifPutLine(gif_, row.data(), r.width) == GIF_ERROR) return Fail("cannot write a GIF frame");
    }
    std::copy(picture.pixels, picture.pixels + canvas_.size(), canvas_.begin());
    ++images_;
    return {};
}

std::string GifWriter::Close() {
    if (gif_ == nullptr) return error_;
    int error = 0;
    const int closed = EGifCloseFile(gif_, &error);
    gif_ = nullptr;
    if (!error_.empty()) return error_;
    if (write_errno_ != 0) return error_ = std::string("cannot write: ") + std::strerror(write_errno_);
    if (closed == GIF_ERROR) return error_ = std::string("cannot finish the GIF: ") + GifErrorString(error);
    return {};
}

}  // namespace pc
