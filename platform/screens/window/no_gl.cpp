// SDL 2.26 loads OpenGL for every Wayland window that asks for neither
// OpenGL nor Vulkan, to give it a window surface through a GPU renderer;
// the window screen draws into shared memory of its own (output_wayland.cpp)
// and has no use for it, and where there is no GPU that is Mesa's software
// stack with LLVM, some 60 MB resident for nothing. A window that asks for
// Vulkan gets no OpenGL, and SDL then only checks that a Vulkan loader can
// say it has the Wayland surface extension: this module says so itself
// (SDL is pointed at it as its Vulkan library while the window is made),
// and no Vulkan instance is ever made.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/screens/window/no_gl.h"

namespace {

// Vulkan's VkExtensionProperties: a name of VK_MAX_EXTENSION_NAME_SIZE, a version.
struct ExtensionProperties {
    char name[256];
    std::uint32_t version;
};

constexpr std::int32_t kSuccess = 0, kIncomplete = 5;
constexpr const char* kExtensions[] = {"VK_KHR_surface", "VK_KHR_wayland_surface"};
constexpr std::uint32_t kCount = 2;

std::int32_t EnumerateInstanceExtensionProperties(const char* layer, std::uint32_t* count,
                                                  ExtensionProperties* properties) {
    if (layer != nullptr) {
        *count = 0;
        return kSuccess;
    }
    if (properties == nullptr) {
        *count = kCount;
        return kSuccess;
    }
    const std::uint32_t given = *count < kCount ? *count : kCount;
    for (std::uint32_t i = 0; i < given; ++i) {
        std::memset(&properties[i], 0, sizeof properties[i]);
        std::strcpy(properties[i].name, kExtensions[i]);
        properties[i].version = 1;
    }
    *count = given;
    return given < kCount ? kIncomplete : kSuccess;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* vkGetInstanceProcAddr(void* instance, const char* name) {
    if (instance == nullptr && std::strcmp(name, "vkEnumerateInstanceExtensionProperties") == 0) {
        return reinterpret_cast<void*>(&EnumerateInstanceExtensionProperties);
    }
    return nullptr;
}

namespace pc {

std::string NoGlVulkanLibrary() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&vkGetInstanceProcAddr), &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

}  // namespace pc
