/*
 * Turns a run of pictures into one GIF, with giflib encoding and Output passing the bytes to the
 * caller's descriptor. Open goes with Add and canvas_, OpenTrueColour with AddTrueColour and
 * true_canvas_, and a writer must stay with the pair it was opened with. Both openers meet in
 * Start; after that each picture is compared with the canvas, a rectangle of it is written as one
 * image, and the canvas is brought up to date. The first error stays in error_ and stops later
 * additions. Close writes the end of the file, so it must come before the file is committed.
 */
#include "platform/files/gif.h"

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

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

// Entry i is the grey of level i, so a grey pixel's channel value serves directly as its index.
ColorMapObject* MakeGreyMap() {
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    if (map == nullptr) return nullptr;
    for (int i = 0; i < 256; ++i) {
        map->Colors[i].Red = map->Colors[i].Green = map->Colors[i].Blue = static_cast<GifByteType>(i);
    }
    return map;
}

bool Grey(std::uint32_t rgb) { return (rgb >> 16 & 255) == (rgb & 255) && (rgb >> 8 & 255) == (rgb & 255); }

// The colours of a rectangle that is not all grey, as a table of at most
// 256 and each pixel's index in it: exact when there are no more than 256,
// else with fewer bits a channel until they fit.
struct OwnColours {
    // Entry numbers are the indices; colours stand in the order they were first met.
    std::vector<std::uint32_t> table;
    // Row by row within the rectangle, not the whole picture.
    std::vector<GifPixelType> indices;
};

// Starts again with one bit less a channel each time the count passes 256. It ends by drop 6 at
// the latest, where two bits a channel leave at most 64 colours.
OwnColours ColoursOf(const std::uint32_t* pixels, int stride, const Rect& r) {
    for (int drop = 0;; ++drop) {
        // The byte mask is repeated in all three channels: drop 0 gives 0xFFFFFF, drop 1 gives
        // 0xFEFEFE, drop 2 gives 0xFCFCFC.
        const std::uint32_t mask = (0xFFu << drop & 0xFFu) * 0x010101u;
        OwnColours out;
        std::unordered_map<std::uint32_t, GifPixelType> index;
        for (int y = r.top; y < r.Bottom() && out.table.size() <= 256; ++y) {
            for (int x = r.left; x < r.Right(); ++x) {
                const std::uint32_t c = pixels[static_cast<std::size_t>(y) * stride + x] & mask;
                // For the 257th colour the cast wraps to 0, but the size check below leaves the
                // loop before that index is stored.
                auto [it, added] = index.try_emplace(c, static_cast<GifPixelType>(out.table.size()));
                if (added) out.table.push_back(c);
                if (out.table.size() > 256) break;
                out.indices.push_back(it->second);
            }
        }
        if (out.table.size() <= 256) return out;
    }
}

}  // namespace

GifWriter::~GifWriter() {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
}

// giflib's write callback. write may take only part of the bytes, so it goes on until all are out;
// returning fewer than length is how giflib learns of a failure.
int GifWriter::Output(GifFileType* gif, const unsigned char* bytes, int length) {
    auto* self = static_cast<GifWriter*>(gif->UserData);
    int done = 0;
    while (done < length) {
        const ssize_t n = write(self->fd_, bytes + done, static_cast<std::size_t>(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno, so it is reported as a full disk.
            self->write_errno_ = n < 0 ? errno : ENOSPC;
            return done;
        }
        done += static_cast<int>(n);
    }
    return done;
}

std::string GifWriter::Fail(const std::string& what) {
    // Only the first failure is recorded. A failed write is preferred to giflib's own text,
    // because it names the cause where giflib knows only that writing failed.
    if (error_.empty()) {
        error_ = write_errno_ != 0 ? std::string("cannot write: ") + std::strerror(write_errno_)
                                   : what + ": " + GifErrorString(gif_ ? gif_->Error : 0);
    }
    return error_;
}

std::string GifWriter::Open(int fd, int width, int height, const Palette& palette) {
    palette_ = palette;
    canvas_.assign(static_cast<std::size_t>(width) * height, 0);
    return Start(fd, width, height, MakeColourMap(palette));
}

std::string GifWriter::OpenTrueColour(int fd, int width, int height) {
    true_canvas_.assign(static_cast<std::size_t>(width) * height, 0);
    return Start(fd, width, height, MakeGreyMap());
}

// Owns map from here on and frees it on both paths; giflib keeps a copy of its own for the header.
// A null map, from a failed allocation, becomes an error at the header.
std::string GifWriter::Start(int fd, int width, int height, ColorMapObject* map) {
    fd_ = fd;
    width_ = width;
    height_ = height;
    int error = 0;
    gif_ = EGifOpen(this, Output, &error);
    if (gif_ == nullptr) {
        GifFreeMapObject(map);
        return error_ = std::string("cannot start a GIF: ") + GifErrorString(error);
    }
    // Extension blocks, used below for the loop and before each image for its delay, belong to
    // GIF89a.
    EGifSetGifVersion(gif_, true);
    const int put = map == nullptr ? GIF_ERROR : EGifPutScreenDesc(gif_, width, height, 8, 0, map);
    GifFreeMapObject(map);
    if (put == GIF_ERROR) return Fail("cannot write the GIF header");
    // Loop forever.
    static const unsigned char kNetscape[] = "NETSCAPE2.0";
    // Sub-block number 1, then the repeat count as two bytes, low byte first; 0 means without end.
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

    ColorMapObject* local = new_palette ? MakeColourMap(*picture.palette) : nullptr;
    const bool put = PutImageHeader(r, delay_hundredths, local);
    if (local) GifFreeMapObject(local);
    if (!put) return Fail("cannot write a GIF frame");
    std::vector<GifPixelType> row(static_cast<std::size_t>(r.width));
    for (int y = r.top; y < r.top + r.height; ++y) {
        const std::uint8_t* src = picture.pixels + static_cast<std::size_t>(y) * width_ + r.left;
        // The mask keeps the index inside the 16-entry colour table.
        for (int x = 0; x < r.width; ++x) row[static_cast<std::size_t>(x)] = src[x] & 15;
        if (EGifPutLine(gif_, row.data(), r.width) == GIF_ERROR) return Fail("cannot write a GIF frame");
    }
    std::copy(picture.pixels, picture.pixels + canvas_.size(), canvas_.begin());
    ++images_;
    return {};
}

bool GifWriter::PutImageHeader(const Rect& r, int delay_hundredths, const ColorMapObject* local) {
    GraphicsControlBlock gcb{};
    // Each image stays on show under the next one, which is what lets a later image carry only a
    // rectangle.
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = delay_hundredths;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&gcb, extension);
    return EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_ERROR &&
           EGifPutImageDesc(gif_, r.left, r.top, r.width, r.height, false, local) != GIF_ERROR;
}

std::string GifWriter::AddTrueColour(const std::uint32_t* pixels, int delay_hundredths) {
    if (!error_.empty()) return error_;
    // Compared as bytes, four to a pixel: the rectangle in bytes, widened
    // to whole pixels.
    Rect r{0, 0, width_, height_};
    if (images_ > 0) {
        const Rect bytes = ChangedRect(reinterpret_cast<const std::uint8_t*>(pixels),
                                       reinterpret_cast<const std::uint8_t*>(true_canvas_.data()), width_ * 4, height_);
        // The left edge rounds down and the right edge up. Changed bytes 5 to 9 have left 5 and
        // right 10, giving left pixel 1 and width 13 / 4 - 1 = 2, so pixels 1 and 2 are written.
        r = bytes.Empty() ? Rect{0, 0, 1, 1}
                          : Rect{bytes.left / 4, bytes.top, (bytes.Right() + 3) / 4 - bytes.left / 4, bytes.height};
    }
    // Only the rectangle is looked at, so colour elsewhere in the picture does not cost this image
    // a table of its own.
    bool grey = true;
    for (int y = r.top; y < r.Bottom() && grey; ++y) {
        const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * width_;
        for (int x = r.left; x < r.Right() && grey; ++x) grey = Grey(row[x]);
    }
    OwnColours own;
    ColorMapObject* local = nullptr;
    if (!grey) {
        own = ColoursOf(pixels, width_, r);
        // giflib takes only table sizes that are powers of two: 5 colours need 3 bits and get 8
        // entries, and a single colour still gets 2.
        const int size = 1 << std::max(1, GifBitSize(static_cast<int>(own.table.size())));
        local = GifMakeMapObject(size, nullptr);
        if (local == nullptr) return Fail("cannot make a GIF colour table");
        for (std::size_t i = 0; i < own.table.size(); ++i) {
            local->Colors[i] = {static_cast<GifByteType>(own.table[i] >> 16), static_cast<GifByteType>(own.table[i] >> 8),
                                static_cast<GifByteType>(own.table[i])};
        }
    }
    const bool put = PutImageHeader(r, delay_hundredths, local);
    if (local) GifFreeMapObject(local);
    if (!put) return Fail("cannot write a GIF frame");
    std::vector<GifPixelType> row(static_cast<std::size_t>(r.width));
    for (int y = r.top; y < r.Bottom(); ++y) {
        const std::uint32_t* src = pixels + static_cast<std::size_t>(y) * width_ + r.left;
        for (int x = 0; x < r.width; ++x) {
            // In a grey pixel the three channels are equal, so the low byte is its index in the
            // grey table. Otherwise the indices count from the rectangle's corner, hence y -
            // r.top.
            row[static_cast<std::size_t>(x)] =
                grey ? static_cast<GifPixelType>(src[x] & 255)
                     : own.indices[static_cast<std::size_t>(y - r.top) * r.width + x];
        }
        if (EGifPutLine(gif_, row.data(), r.width) == GIF_ERROR) return Fail("cannot write a GIF frame");
    }
    // Copying the whole picture is right because pixels outside the rectangle were equal already.
    std::copy(pixels, pixels + true_canvas_.size(), true_canvas_.begin());
    ++images_;
    return {};
}

std::string GifWriter::Close() {
    if (gif_ == nullptr) return error_;
    int error = 0;
    const int closed = EGifCloseFile(gif_, &error);
    // Keeps the destructor from closing again, and makes a second Close just return the recorded
    // result.
    gif_ = nullptr;
    if (!error_.empty()) return error_;
    // The closing byte also goes through Output, so a write can fail as late as this; its errno is
    // checked even if giflib reports success.
    if (write_errno_ != 0) return error_ = std::string("cannot write: ") + std::strerror(write_errno_);
    if (closed == GIF_ERROR) return error_ = std::string("cannot finish the GIF: ") + GifErrorString(error);
    return {};
}

}  // namespace pc
