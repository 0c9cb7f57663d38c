// An animated GIF written as it goes (giflib): the 16-colour palette,
// looping forever, each image storing only the rectangle that changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/adapter/framebuffer.h"

struct GifFileType;

namespace pc {

class GifWriter {
public:
    GifWriter() = default;
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Writes to the file descriptor, which stays open. Each call returns an
    // error text, or an empty string; after an error the rest do nothing.
    std::string Open(int fd, int width, int height, const Palette& palette);
    std::string Add(const Picture& picture, int delay_hundredths);
    std::string Close();
    std::size_t Images() const { return images_; }

private:
    static int Output(GifFileType* gif, const unsigned char* bytes, int length);
    std::string Fail(const std::string& what);

    GifFileType* gif_ = nullptr;
    int fd_ = -1;
    int write_errno_ = 0;
    int width_ = 0, height_ = 0;
    Palette palette_{};
    std::vector<std::uint8_t> canvas_;  // what a viewer shows after the last image
    std::size_t images_ = 0;
    std::string error_;
};

}  // namespace pc
