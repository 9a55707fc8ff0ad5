// The two screens that are part of the program: the banner of a generation run and the picture
// menu of the ten header styles.
#pragma once

#include "base/screen_image.h"

namespace zarvine {

/// The screen shown while a generation run works: logo, title, credit line, and the blinking
/// "■ Processing Please Wait ■" on row 17.
const ScreenImage& BannerScreen();

/// Samples of the ten header styles, each around "Top 10 Message Posters".
const ScreenImage& HeaderSampleScreen();

}  // namespace zarvine
