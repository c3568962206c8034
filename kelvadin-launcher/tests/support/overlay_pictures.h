// The overlay's pictures as PNG files beside the build (KD_OVERLAY_PICTURES_DIR)
// for a person to look at; nothing compares them.
#pragma once

#include "overlayimg.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>

inline void writeOverlayPicture(const std::string &name, const OvImage &img) {
    std::filesystem::create_directories(KD_OVERLAY_PICTURES_DIR);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(img.w);
    png.height = png_uint_32(img.h);
    png.format = PNG_FORMAT_RGBA;
    std::string path = std::string(KD_OVERLAY_PICTURES_DIR) + "/" + name;
    EXPECT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, img.rgba.data(), 0, nullptr)) << path;
}
