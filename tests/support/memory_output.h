// A window output in memory, for the window's drawing by the program: a
// "window" that receives only what is sent.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/screens/window/output.h"

namespace testing_support {

// Keeps two pictures, the one being drawn and the one the window shows, and Send copies between
// them only the spans reported through Changed. A pixel drawn but not reported therefore keeps its
// old value in Window(), which lets a test notice it. Both pictures start as 0x12345678, a value
// Colour cannot return since its top byte is FF. Spans include both ends, and one outside the
// picture fails the test and is not recorded. Fit returns true on its first call alone.
class MemoryOutput final : public pc::WindowOutput {
public:
    MemoryOutput(int w, int h) : w_(w), h_(h), pixels_(static_cast<std::size_t>(w) * h, 0x12345678u), window_(pixels_) {}

    bool Fit() override {
        const bool fresh = !fitted_;
        fitted_ = true;
        return fresh;
    }
    int Width() const override { return w_; }
    int Height() const override { return h_; }
    std::uint32_t* Row(int y) override { return pixels_.data() + static_cast<std::size_t>(y) * w_; }
    std::uint32_t Colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) const override {
        return 0xFF000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
    }
    void Changed(int y, int x0, int x1) override {
        ASSERT_TRUE(y >= 0 && y < h_ && x0 >= 0 && x0 <= x1 && x1 < w_) << y << " " << x0 << " " << x1;
        spans_.push_back({y, x0, x1});
    }
    void Send(bool) override {
        for (const Span& s : spans_) {
            for (int x = s.x0; x <= s.x1; ++x) window_[Index(x, s.y)] = pixels_[Index(x, s.y)];
        }
        spans_.clear();
        ++sends_;
    }

    const std::vector<std::uint32_t>& Window() const { return window_; }
    int Sends() const { return sends_; }

private:
    struct Span {
        int y, x0, x1;
    };
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * w_ + x; }

    int w_, h_;
    bool fitted_ = false;
    std::vector<std::uint32_t> pixels_, window_;
    std::vector<Span> spans_;
    int sends_ = 0;
};

}  // namespace testing_support
