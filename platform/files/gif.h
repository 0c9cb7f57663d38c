// An animated GIF written as it goes (giflib), looping forever, each image
// storing only the rectangle that changed. Either the adapter's own pixels
// through its 16-colour palette, or an image of any colours (a scaled
// picture): its table is the 256 greys, which hold every mix of black, grey
// and white exactly, and an image with other colours brings its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture/picture.h"

struct GifFileType;
struct ColorMapObject;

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
    // For images of 0x00RRGGBB pixels, width x height.
    std::string OpenTrueColour(int fd, int width, int height);
    std::string AddTrueColour(const std::uint32_t* pixels, int delay_hundredths);
    std::string Close();
    std::size_t Images() const { return images_; }

private:
    static int Output(GifFileType* gif, const unsigned char* bytes, int length);
    std::string Fail(const std::string& what);
    std::string Start(int fd, int width, int height, ColorMapObject* map);
    // The image's header: its delay, where it goes and its own colour table, if any.
    bool PutImageHeader(const Rect& r, int delay_hundredths, const ColorMapObject* local);

    GifFileType* gif_ = nullptr;
    int fd_ = -1;
    int write_errno_ = 0;
    int width_ = 0, height_ = 0;
    Palette palette_{};
    std::vector<std::uint8_t> canvas_;         // what a viewer shows after the last image
    std::vector<std::uint32_t> true_canvas_;  // the same, for images of any colours
    std::size_t images_ = 0;
    std::string error_;
};

}  // namespace pc
